three 'never
closed

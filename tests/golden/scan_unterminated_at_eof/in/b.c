two "never
closed

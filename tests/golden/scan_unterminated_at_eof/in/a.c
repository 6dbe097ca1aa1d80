one /* never
closed
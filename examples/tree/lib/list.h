/* A list is a chain of nodes ended by a null next. */
struct node { struct node *next; };
int list_length(const struct node *n);

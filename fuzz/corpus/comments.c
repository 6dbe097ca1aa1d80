/* a /* nested */ comment */ int x;
char *s = "a \"quoted\" /* not */ string";
char c = '\'';

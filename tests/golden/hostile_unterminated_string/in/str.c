int a;
char *s = "open b
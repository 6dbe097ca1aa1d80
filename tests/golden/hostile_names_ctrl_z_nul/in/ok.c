/* Single declaration whose identifier ok is easy to find in output. */
int ok;

/* Input declaration whose bytes equal those of the copy under out/. */
int in;

/* Word b tells this file's text from that of its two siblings. */
b

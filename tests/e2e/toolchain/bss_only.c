/* Zeroed data and nothing else. */
unsigned buffer[64];

int ok;
"unterminated string
/* Bytes above 127 stand before, inside and after runs of ASCII letters. */
€abcÿ deféghi
ÿÃ©tÃ© = x y;
ÿ

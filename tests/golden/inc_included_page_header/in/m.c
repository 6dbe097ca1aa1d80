/*
 * Includes inc.h first, so the word end resumes this file's text.
 */
#include "inc.h"
end

/* Word b stands alone, so its text cannot pass for a sibling's. */
b

// Memory set-up for a process that handles big images: matrices of a few megabytes or more
// (decoded photos, network buffers, results) live in blocks of their own, in huge pages where
// the system has them, and go back to the system when freed; the heap keeps what it frees
// below that, so tile after tile reuses it instead of faulting fresh pages in.
#pragma once

// Call once, early in main, before any image is made; later calls do nothing.
void SetUpImageMemory();

// Gives the system back what the heap keeps free after a big job (a network's buffers), so what
// comes next (the view's copies of its result) does not add to it.
void ReturnFreeMemory();

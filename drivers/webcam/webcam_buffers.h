// The memory-mapped streaming buffers of the open camera.
#pragma once

// Asks for kRequestedBuffers buffers and maps what is granted into `buffers`; false after its
// messages when none can be had or one cannot be queried or mapped (what was mapped stays
// recorded, for release_buffers).
bool setup_streaming_buffers();
// Unmaps every mapped buffer and frees the array.
void release_buffers();

constexpr unsigned kRequestedBuffers = 8;

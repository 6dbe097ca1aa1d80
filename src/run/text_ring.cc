/*
 * Formats one slot's records into text, keeping any exception in the job.
 */
#include "run/text_ring.h"

namespace qz {

void TextRing::make(void* jobs, std::size_t i) noexcept {
  Job& job = static_cast<Job*>(jobs)[i % kSlots];
  try {
    job.text.clear();
    // A copy, so that job.place still holds the chunk's start.
    ListingPlace at = job.place;
    format_records(job.chunk->records.data(), job.chunk->records.size(), job.style, at, job.number, job.text);
  } catch (...) {
    job.failure = std::current_exception();
  }
}

}  // namespace qz

/*
 * Passes a mono mix from one writer to one reader through a lock-free ring, each side handling up
 * to two spans where the ring wraps.
 */
#include "core/EqBankStore.h"

void EqBankStore::pushAnalyserSamples(const float* left, const float* right, int count) noexcept
{
    if (count <= 0 || left == nullptr)
        return;
    // Mono input is averaged with itself, so its level is unchanged.
    if (right == nullptr)
        right = left;
    int start1, size1, start2, size2;
    analyser.fifo.prepareToWrite(count, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        analyser.samples[(size_t) (start1 + i)] = 0.5f * (left[i] + right[i]);
    // With 100 samples starting at index 16300, 84 fill the end and 16 continue from index 0.
    for (int i = 0; i < size2; ++i)
        analyser.samples[(size_t) (start2 + i)] = 0.5f * (left[size1 + i] + right[size1 + i]);
    analyser.fifo.finishedWrite(size1 + size2);
}

int EqBankStore::popAnalyserSamples(float* dest, int maxCount) noexcept
{
    if (dest == nullptr || maxCount <= 0)
        return 0;
    int start1, size1, start2, size2;
    analyser.fifo.prepareToRead(maxCount, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        dest[i] = analyser.samples[(size_t) (start1 + i)];
    for (int i = 0; i < size2; ++i)
        dest[size1 + i] = analyser.samples[(size_t) (start2 + i)];
    // Space is released only after copying, so the writer cannot overwrite unread samples.
    analyser.fifo.finishedRead(size1 + size2);
    return size1 + size2;
}

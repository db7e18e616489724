#pragma once

#include <cstddef>
#include <vector>

namespace halvek::nam
{
// Hands out a capture's flat weight array front to back; running short or leaving weights over
// is the file's fault and is reported with the counts.
class WeightReader
{
public:
    explicit WeightReader(const std::vector<float>& weights);

    // The next n weights; throws when fewer are left.
    const float* take(std::size_t n);
    float takeOne();
    // Throws when weights are left over.
    void finish() const;

    std::size_t position() const { return pos; }

private:
    const std::vector<float>& data;
    std::size_t pos = 0;
};
} // namespace halvek::nam

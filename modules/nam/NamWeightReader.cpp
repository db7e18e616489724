/*
 * Walks one cursor through a borrowed weight array: take moves it forward, and finish, called
 * after the last take, checks that it reached the end.
 */
#include "modules/nam/NamWeightReader.h"

#include <stdexcept>
#include <string>

namespace halvek::nam
{
WeightReader::WeightReader(const std::vector<float>& weights) : data(weights) {}

const float* WeightReader::take(std::size_t n)
{
    // pos never passes data.size(), so this difference cannot wrap, while pos + n could.
    if (n > data.size() - pos)
        throw std::runtime_error("weight count mismatch: the file has " + std::to_string(data.size()) +
                                 " weights, the configuration needs more");
    const float* p = data.data() + pos;
    pos += n;
    return p;
}

float WeightReader::takeOne()
{
    return *take(1);
}

void WeightReader::finish() const
{
    if (pos != data.size())
        throw std::runtime_error("weight count mismatch: the file has " + std::to_string(data.size()) +
                                 " weights, the configuration uses " + std::to_string(pos));
}
} // namespace halvek::nam

#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

// The sample at `fraction` of the sorted samples (0.5 the median, 0.99 the
// 99th percentile), by the nearest rank; 0 for no samples.
template <class T> [[nodiscard]] double Percentile(std::vector<T> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size()));
    return static_cast<double>(samples[std::min(rank, samples.size() - 1)]);
}

template <class T> [[nodiscard]] double Median(std::vector<T> samples)
{
    return Percentile(std::move(samples), 0.5);
}

} // namespace bench

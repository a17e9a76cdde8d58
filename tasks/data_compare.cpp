#include "tasks/data_compare.h"

#include <algorithm>

DataDifference compareData(const QByteArray& expected, const QByteArray& actual)
{
    DataDifference difference;
    const int compared = std::min(expected.size(), actual.size());
    for (int i = 0; i < compared; ++i) {
        if (expected[i] == actual[i])
            continue;
        if (difference.first < 0)
            difference.first = i;
        ++difference.count;
    }
    if (expected.size() > compared) {
        if (difference.first < 0)
            difference.first = compared;
        difference.count += expected.size() - compared;
    }
    return difference;
}

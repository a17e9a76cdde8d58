#include "target/ram_defaults.h"

namespace {

constexpr quint32 kKb = 1024;
const rtt::RamRange kLowRam16{0x20000000, 16 * kKb};
const rtt::RamRange kLowRam32{0x20000000, 32 * kKb};
const rtt::RamRange kHighRam{0x20100000, 32 * kKb};
const rtt::RamRange kKelmotRam{0x02000000, 128 * kKb};

struct FamilyRam
{
    const char* loader;
    QVector<rtt::RamRange> ram;
};

// The chips' memory maps: the boot-area group has 16 KB, the high-RAM group 16 KB and 32 KB at
// 0x20100000, the low-RAM group 32 KB, kelmot 128 KB at 0x02000000 and 16 KB.
const FamilyRam kFamilies[] = {
    {"FlashAzurin", {kLowRam16}},
    {"FlashBelvo", {kLowRam16}},
    {"FlashCoriel", {kLowRam16, kHighRam}},
    {"FlashDunmar", {kLowRam16, kHighRam}},
    {"FlashEskel", {kLowRam16, kHighRam}},
    {"FlashFarnol", {kLowRam16, kHighRam}},
    {"FlashGilvan", {kLowRam32}},
    {"FlashHeskar", {kLowRam32}},
    {"FlashIltram", {kLowRam32}},
    {"FlashJorvik", {kLowRam32}},
    {"FlashKelmot", {kKelmotRam, kLowRam16}},
};

}  // namespace

QVector<rtt::RamRange> defaultRam(const QString& loaderName)
{
    for (const FamilyRam& family : kFamilies)
        if (loaderName == QLatin1String(family.loader))
            return family.ram;
    return {kLowRam16};
}

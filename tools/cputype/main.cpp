// Prints "<vendor> <model>" of the processor on standard output and exits 0.
// Qt-free so that it stays a tiny program of its own beside pluginsetup.

#include <cstdio>
#include <cstring>
#include <string>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>

namespace {

std::string cpuVendor()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return "unknown";
    // Twelve characters and a terminating zero. The registers hold the text in the order ebx, edx,
    // ecx: "Genu", "ineI", "ntel".
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    return vendor;
}

std::string cpuModel()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0x80000000 reports the highest extended leaf in eax; the brand text needs those up to
    // 0x80000004.
    if (!__get_cpuid(0x80000000, &eax, &ebx, &ecx, &edx) || eax < 0x80000004)
        return "unknown";
    // Three leaves of 16 bytes make 48, plus the terminating zero. Leaf 1 of the loop fills bytes
    // 16 to 31.
    char brand[49] = {};
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
        __get_cpuid(0x80000002 + leaf, &eax, &ebx, &ecx, &edx);
        std::memcpy(brand + leaf * 16, &eax, 4);
        std::memcpy(brand + leaf * 16 + 4, &ebx, 4);
        std::memcpy(brand + leaf * 16 + 8, &ecx, 4);
        std::memcpy(brand + leaf * 16 + 12, &edx, 4);
    }
    std::string model(brand);
    const auto first = model.find_first_not_of(' ');
    // Leading padding is cut off, and a brand that is blank throughout counts as unknown.
    return first == std::string::npos ? "unknown" : model.substr(first);
}

} // namespace
#else
namespace {
std::string cpuVendor() { return "unknown"; }
std::string cpuModel() { return "unknown"; }
} // namespace
#endif

int main()
{
    std::printf("%s %s", cpuVendor().c_str(), cpuModel().c_str());
    return 0;
}

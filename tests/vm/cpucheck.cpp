// Checks, inside the guest, that the emulated processor honours the mask of an AVX2 masked
// load: lanes whose mask bit is clear must never be read, so a load that starts before a
// buffer placed right behind an unmapped page does not fault. Real processors guarantee
// this and Qt's AVX2 image blending relies on it, reading a few pixels to the left of a
// row with those lanes masked off. QEMU's software emulation (7.2, "-cpu max") reads the
// whole vector instead, so the program dies in the middle of a paint whenever an image's
// pixels start a page after a hole, which large blocks mapped from the system often do.
// Exit status 0: masked loads behave; 1: they fault (the message says so); 0 as well where
// the processor has no AVX2, since nothing then takes that path.
#include <immintrin.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace
{

__attribute__((target("avx2"))) int maskedLoadBeforeBuffer(const int *buffer)
{
    // Eight lanes starting six ints before the buffer; only the two inside it are enabled.
    const __m256i mask = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, -1, -1);
    const __m256i loaded = _mm256_maskload_epi32(buffer - 6, mask);
    return _mm256_extract_epi32(loaded, 6) + _mm256_extract_epi32(loaded, 7);
}

} // namespace

int main()
{
    if (!__builtin_cpu_supports("avx2")) {
        std::puts("cpucheck: no AVX2, nothing to check");
        return 0;
    }
    const long page = sysconf(_SC_PAGESIZE);
    auto *mapped = static_cast<char *>(
        mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapped == MAP_FAILED) {
        std::perror("cpucheck: mmap");
        return 1;
    }
    munmap(mapped, size_t(page));
    // Where glibc puts the data of a block it maps on its own: 16 bytes into the mapping.
    auto *buffer = reinterpret_cast<int *>(mapped + page + 16);
    buffer[0] = 20;
    buffer[1] = 22;
    const pid_t child = fork();
    if (child == 0)
        _exit(maskedLoadBeforeBuffer(buffer) == 42 ? 0 : 2);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::puts("cpucheck: AVX2 masked loads honour their mask");
        return 0;
    }
    std::printf("cpucheck: an AVX2 masked load read lanes its mask excludes (%s); Qt's AVX2 "
                "drawing would crash here: boot the guest with a processor model without AVX2\n",
                WIFSIGNALED(status) ? "it faulted" : "wrong values");
    return 1;
}

// An equaliser file, imported as --import and a dropped file import it, then exported and
// imported again. Promised: a refusal has a reason and names a line of the file (or none);
// an import has ten gains within -12..+12, clamped bands in order, finite gains before
// rounding, and its export reads back as fixed bands with the same gains.

#include "fuzztargets.h"

#include "profiles/eqfile.h"

#include <QByteArray>

#include <cmath>

int fuzzEqFile(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const eqfile::Import import = eqfile::importEqBytes(bytes);
    if (!import.ok) {
        fuzzCheck(!import.error.isEmpty());
        const eqfile::ParseResult parsed = eqfile::parseEqFile(bytes);
        fuzzCheck(parsed.line >= 0 && parsed.line <= bytes.count('\n') + 1);
        return 0;
    }
    const eqfile::Conversion &conversion = import.conversion;
    fuzzCheck(conversion.gains.size() == std::size_t(kBandCount));
    for (const int gain : conversion.gains)
        fuzzCheck(gain >= eqfile::kMinGain && gain <= eqfile::kMaxGain);
    for (const double exact : conversion.exact)
        fuzzCheck(std::isfinite(exact));
    for (std::size_t i = 0; i < conversion.clampedBands.size(); ++i) {
        fuzzCheck(conversion.clampedBands[i] >= 0 && conversion.clampedBands[i] < kBandCount);
        fuzzCheck(i == 0 || conversion.clampedBands[i - 1] < conversion.clampedBands[i]);
    }
    eqfile::importNotes(import);

    const eqfile::Import back = eqfile::importEqBytes(eqfile::exportEqFile("fuzz", conversion.gains));
    fuzzCheck(back.ok && back.conversion.method == eqfile::Method::FixedBand);
    fuzzCheck(back.conversion.gains == conversion.gains);
    return 0;
}

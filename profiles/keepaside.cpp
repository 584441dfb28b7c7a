#include "profiles/keepaside.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// More copies than anyone keeps; ends the search in a folder that refuses every name.
constexpr int kMostCopies = 10000;

// As this process may read it: its effective ids, which decide the opening of the file.
bool readable(const QString &path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK, AT_EACCESS) == 0;
}

// A file of the user's own that its owner may not read (mode 000 after a careless chmod or
// a restore from a backup) is still the user's: its read bit comes back, as a read-only
// file gets its write bit back when it is saved, so that its bytes can be copied and the
// file that replaces it can be read at the next start.
void letOwnerRead(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {
    };
    if (readable(path) || ::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid())
        return;
    ::chmod(name.constData(), (status.st_mode & 07777) | S_IRUSR);
}

// The first free name "<first>", "<first>.1", ...; empty when every one is taken.
QString freeName(const QString &first, int from, int *taken)
{
    for (int n = from; n < kMostCopies; ++n) {
        const QString name = n == 0 ? first : first + "." + QString::number(n);
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink()) {
            *taken = n;
            return name;
        }
    }
    return QString();
}

} // namespace

QString keepCopyAside(const QString &path, const QString &reason)
{
    letOwnerRead(path);
    const QString first = path + "." + reason;
    int n = 0;
    for (QString copy = freeName(first, 0, &n); !copy.isEmpty(); copy = freeName(first, n + 1, &n)) {
        // QFile::copy writes a temporary file and renames it without replacing, so a copy
        // made in the meantime under the same name is never overwritten and a half-written
        // copy never appears under the name.
        if (QFile::copy(path, copy))
            return copy;
        if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink())
            continue; // taken in the meantime
        // Bytes nobody here may read (another account's file) cannot be copied, but the
        // file itself can still be moved aside whole instead of being lost to the save.
        if (!readable(path) && QFile::rename(path, copy))
            return copy;
        return QString(); // the folder cannot be written
    }
    return QString();
}

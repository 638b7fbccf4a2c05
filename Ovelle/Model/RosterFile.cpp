/*
 * Reads a roster file's bytes within the size limit and imports them, turning a failure of either
 * step into one text. The read() that takes only a path passes the regular file reader to the
 * overload that does the work.
 */
#include "Model/RosterFile.h"

#include <QFileInfo>

namespace RosterFile {

QString tooLargeText()
{
    // 67108864 bytes divided by 1048576 gives the 64 shown.
    return QStringLiteral("That file is over %1 MB, too large for a roster. Save just your classes from your "
                          "spreadsheet as CSV.")
        .arg(maxBytes / (1024 * 1024));
}

Result<RosterImport::Result, QString> read(const QString& path)
{
    return read(path, FileReading::readRegularFile);
}

Result<RosterImport::Result, QString> read(const QString& path, const ByteReader& reader)
{
    const auto bytes = reader(path, maxBytes);
    if (!bytes.ok()) {
        switch (bytes.error().kind) {
        case FileReading::Failure::Kind::notARegularFile:
            return RosterImport::text(RosterImport::Failure::unreadable);
        case FileReading::Failure::Kind::tooLarge:
            return tooLargeText();
        // Leaves the switch for the return below, which passes on the system's own text.
        case FileReading::Failure::Kind::system:
            break;
        }
        return bytes.error().systemText;
    }
    auto imported = RosterImport::read(*bytes, QFileInfo(path).fileName());
    if (!imported.ok())
        return RosterImport::text(imported.error());
    return std::move(*imported);
}

} // namespace RosterFile

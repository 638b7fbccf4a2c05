#pragma once

#include "Model/AppModel.h"

#include <QStringList>
#include <vector>

class QMimeData;

// Scans that reach the window by pasting or dropping: the stand-in for a phone's
// document scanner here. A PDF or photos copied from another application (a phone
// companion, a browser, an image viewer) arrive as data, not files; they go to the
// model's import, which grades them like a dropped scan. Scan files copied in a file
// manager arrive as local file addresses and are graded as they are.
namespace ScanImport {

// The MIME type a pasted or dropped PDF arrives as.
inline const QString pdfType = QStringLiteral("application/pdf");

// True for a local file whose name says PDF or a supported image (PNG, JPEG, HEIC,
// TIFF), whatever the case of its extension.
bool isScanFileName(const QString& path);

// The local scan files that `data` names, in its order; other addresses are skipped.
QStringList scanFiles(const QMimeData& data);

// The PDF and image data `data` carries that are not files, captured now (the model
// loads them later, off the GUI thread, where the clipboard must not be touched): one
// item offering the PDF, an image, or both. Empty when there is neither.
std::vector<AppModel::ImportedItem> importedItems(const QMimeData& data);

// True when `data` holds PDF or image data that is not a file: what the window takes
// from a drop.
bool hasImportableData(const QMimeData& data);

// Pastes `data` into the selected test: scan files are graded as files; otherwise the
// data goes to the model's import, which explains when nothing in it can be graded.
// False when the model refuses (no test selected, or a job running).
bool paste(AppModel& model, const QMimeData* data);

} // namespace ScanImport

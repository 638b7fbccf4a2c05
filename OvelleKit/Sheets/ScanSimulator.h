#pragma once

#include "Exam/Exam.h"
#include "Exam/SplitMix64.h"
#include "Scan/GrayImage.h"
#include "Sheets/SheetLayout.h"

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QPainter;

// How a pencil mark is drawn. Stored as its case name.
enum class PencilMark { solid, light, check, erased };

std::vector<PencilMark> allPencilMarks();
QString rawValue(PencilMark mark);
std::optional<PencilMark> pencilMarkFromRawValue(const QString& raw);

// A further mark on a sheet besides its answers.
struct ExtraMark {
    int position = 0;  // printed position over the whole test
    int choice = 0;    // printed choice (0 = A)
    PencilMark style = PencilMark::solid;

    friend bool operator==(const ExtraMark&, const ExtraMark&) = default;
};

// A filled-in answer sheet as a student would leave it.
struct SimulatedSheet {
    int version = 0;
    std::vector<std::optional<int>> answers;  // printed choice per printed position
    std::map<int, PencilMark> styles;         // answer style by position; solid when absent
    std::vector<ExtraMark> extras;            // drawn after the answers, in order
    std::optional<QString> studentID;         // written and bubbled
    PencilMark idStyle = PencilMark::solid;
    std::optional<QString> name;              // written on the name line
    QString nameFont = QStringLiteral("Noteworthy-Light");
    double nameSize = 14;
    double nameSlant = 0;                     // degrees, counter-clockwise on the page
    bool isKey = false;

    friend bool operator==(const SimulatedSheet&, const SimulatedSheet&) = default;
};

// What a copier does to a page: a slight turn, shear, scale and shift, paper tone and
// grain, dust specks.
struct ScanDistortion {
    double rotation = 0;        // degrees, clockwise as seen in the output image
    double shear = 0;           // x moves by shear × the height above the page centre
    double scale = 1;           // about the page centre
    QPointF offset;             // points, x right, y down
    int noise = 0;              // grain amplitude in gray levels
    int specks = 0;             // dust specks
    std::uint8_t paper = 255;   // gray of blank paper
    std::uint64_t seed = 0;     // of the page's marks, grain and specks

    // A random, mild distortion: ±1.2°, ±0.006 shear, 0.985–1.01 scale, ±4 pt shift;
    // grain 14, 60 specks, paper 244.
    static ScanDistortion random(std::uint64_t seed);

    friend bool operator==(const ScanDistortion&, const ScanDistortion&) = default;
};

// Produces what a copier returns for filled-in answer sheets: the printed page exactly
// as SheetRenderer draws it, pencil marks, a handwritten ID and name, then the scanner's
// faults. Deterministic: every random choice comes from a seeded SplitMix64, so equal
// inputs give identical pixels.
namespace ScanSimulator {

// Page `page` (from 1) of the test filled in as `sheet` says, scanned at `dpi`.
GrayImage renderPage(const Exam& exam, const SimulatedSheet& sheet, int page, const ScanDistortion& distortion,
                     double dpi);

// A PDF with one page per image (8-bit gray, as a copier's gray scan), page boxes from
// the first image's size at `dpi`; none for no images.
std::optional<QByteArray> scanPDF(const std::vector<GrayImage>& images, double dpi);

// The marks, ID and name of one page, drawn in page points (top left, y down).
void drawMarks(const SimulatedSheet& sheet, const SheetLayout& layout, int page, SplitMix64& random,
               QPainter& painter);
// One mark of a style at a centre with a radius (points).
void drawMark(PencilMark style, QPointF center, double radius, SplitMix64& random, QPainter& painter);
// Turns, shears, scales and shifts the drawn page, then paper tone, grain and specks.
GrayImage distort(const GrayImage& image, const ScanDistortion& distortion, SplitMix64& random, QSizeF pageSize,
                  double dpi);

} // namespace ScanSimulator

Json::Value toJson(PencilMark mark);
void fromJson(const Json::Value& value, PencilMark& mark);

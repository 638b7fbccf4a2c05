#include "Command.h"
#include "DevSupport.h"

#include "PhotoFixture.h"
#include "ReadingFixtures.h"

#include "Exam/SplitMix64.h"
#include "Scan/Grader.h"
#include "Scan/PageOutcome.h"
#include "Sheets/SheetLayout.h"
#include "Support/Parallel.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

// How phone photos of filled-in sheets read: simulated classes photographed on a desk
// with the sheet filling 60 to 95 % of the picture's height, its far edge 0 to 12 %
// narrower than its near edge and turned up to 6° either way (the scan tests' own photo
// fixture draws them), sent through JPEG as a phone sends them, read page by page as the
// grading run reads them and judged against what was drawn. `--sideways` holds the phone
// sideways (a landscape frame of the same height, the sheet upright in it); `--shadow`
// casts a soft shadow over a quarter to half of every sheet from a side drawn at random,
// the light there 55 to 75 % of the rest; `--shadow-light L` casts the same shadows with the
// light in every one of them L of the rest (0.4: 40 %), to see where the reader stops
// seeing marks; `--shadow-edge` lays the soft edge of a dark shadow (a hand's or a wrist's,
// 24 to 45 % light, or L with `--shadow-light`, its edge blurred over 60 to 90 pixels of a
// 4032-pixel frame) down one column of bubbles, through one choice's bubbles or up to 6
// points beside them, tilted up to 2° so that it crosses them at every offset down the
// column. `--shadow-corner` casts a hand's shadow over the sheet's top-right corner, its
// corner square and its sheet code (over 8 to 20 % of the sheet, coming in from 295° to
// 335°, 3 to 18 % light, or L with `--shadow-light`). `--shadow-blinds` lays window blinds
// over the sheet in direct sun: 3 to 8 bands of shadow at 36 to 58 % light (or L), 35 to
// 65 % of each band's period, their edges blurred over 10 to 40 pixels of a 2000-pixel
// frame and turned 10 to 40° off the sheet's rows or its columns. `--shadow-hard` casts a
// hard-edged shadow (a phone's or a head's in direct sun) over a quarter to half of the
// sheet from any side, 28 to 50 % light (or L), its edge blurred over 3 to 12 pixels of a
// 2000-pixel frame. The count says how many clear rows (one solid mark alone, or nothing)
// were flagged, how many rows went to Review as in a shadow, and how many of those lay in
// full light (every point of every bubble's ring at 0.95 of the light or more); --log
// lists those. Only one of --shadow-edge, --shadow-corner, --shadow-blinds and
// --shadow-hard is taken at a time. Then copier scans of the same test,
// as a check that scans read as before: their outcomes' digest is the same from one build
// to the next exactly when every scan page read the same.
//
//   ovelle-dev photos --pages 2
//   ovelle-dev photos --pages 1 --scans 0 --log
//   ovelle-dev photos --sideways --shadow --scans 0
//   ovelle-dev photos --shadow-light 0.25 --pages 1 --scans 0 --log
//   ovelle-dev photos --shadow-edge --scans 0
//   ovelle-dev photos --shadow-corner --sideways --scans 0
//   ovelle-dev photos --shadow-blinds --scans 0
//   ovelle-dev photos --shadow-hard --sideways --scans 0

namespace {

using Reading::Tally;

const double fills[] = {0.60, 0.65, 0.70, 0.75, 0.80, 0.85, 0.90, 0.95};
const double narrowings[] = {0, 0.03, 0.06, 0.09, 0.12};
const double turns[] = {-6, -3, 0, 3, 6};

struct Job {
    PhotoFixture::Shot shot;
    std::size_t fill = 0;
    std::size_t narrowing = 0;
};

struct Result {
    bool read = false;
    QString problem;
    Tally tally;
    int inShadow = 0;     // rows and ID columns sent to Review as in a shadow
    int inFullLight = 0;  // of those, the ones whose bubbles all lay in full light
    QStringList fullLightRows;  // those rows, for --log
    QByteArray digest;    // scans only
};

// Whether every bubble of a row lies in full light: the shadow's light at least 0.95 at
// its centre, halfway out and all round its printed ring (`radius` in page points).
bool inFullLight(const std::function<double(QPointF)>& shadowAt, const std::vector<QPointF>& centres, double radius)
{
    constexpr int around = 24;
    for (const QPointF& centre : centres) {
        if (shadowAt(centre) < 0.95)
            return false;
        for (const double r : {radius / 2, radius})
            for (int k = 0; k < around; ++k) {
                const double angle = 2 * std::numbers::pi * k / around;
                if (shadowAt(centre + r * QPointF(std::cos(angle), std::sin(angle))) < 0.95)
                    return false;
            }
    }
    return true;
}

QString fillsText(const MarkRead& mark)
{
    QStringList fills;
    for (const double fill : mark.fills)
        fills << QString::number(fill, 'f', 2);
    return QStringLiteral("(") + fills.join(QLatin1Char(' ')) + QStringLiteral(")");
}

// Reads one page as the grading run does and judges the read against what was drawn.
// `shadowAt`, where given, is the photo's shadow, to tell the rows in full light.
Result readAndJudge(const std::string& kind, const Exam& exam, const SimulatedSheet& sheet, const GrayImage& image,
                    PageRead* keptRead = nullptr, const std::function<double(QPointF)>& shadowAt = {})
{
    PageRead read = PageReader::read(image, exam, std::nullopt, MarkThresholds::grading());
    Result result;
    result.read = !read.problem;
    if (read.problem)
        result.problem = read.problem->title();
    result.tally = Reading::judgeRead(kind, exam, sheet, 1, read);
    const SheetLayout layout(exam);
    // The printed ring's outer edge: a question bubble's 6 points and an ID bubble's
    // radius, and half the ring's 0.8-point line.
    constexpr double questionRing = 6.4;
    const double idRing = SheetLayout::idBubbleRadius + 0.4;
    for (const QuestionRead& question : read.questions) {
        if (!question.mark.inShadow)
            continue;
        ++result.inShadow;
        std::vector<QPointF> centres;
        for (int choice = 0; choice < exam.choiceCount; ++choice)
            centres.push_back(layout.bubbleCenter(question.position, choice));
        if (shadowAt && inFullLight(shadowAt, centres, questionRing)) {
            ++result.inFullLight;
            result.fullLightRows << QStringLiteral("Q%1 %2").arg(question.position + 1).arg(fillsText(question.mark));
        }
    }
    for (std::size_t column = 0; column < read.idColumns.size(); ++column) {
        if (!read.idColumns[column].inShadow)
            continue;
        ++result.inShadow;
        std::vector<QPointF> centres;
        for (int digit = 0; digit < 10; ++digit)
            centres.push_back(layout.idBubbleCenter(int(column), digit));
        if (shadowAt && inFullLight(shadowAt, centres, idRing)) {
            ++result.inFullLight;
            result.fullLightRows << QStringLiteral("ID column %1 %2").arg(column + 1).arg(fillsText(read.idColumns[column]));
        }
    }
    if (keptRead)
        *keptRead = std::move(read);
    return result;
}

QString percent(double share)
{
    return QString::number(qRound(share * 100));
}

// What became of a tally's rows, as both summaries give it.
QString rowsText(const Tally& tally)
{
    return QStringLiteral("%1, %2 as drawn, %3 sent to Review, %4 clean rows flagged, %5 misread")
        .arg(tally.rows)
        .arg(tally.asDrawn)
        .arg(tally.sentToReview)
        .arg(tally.cleanFlagged)
        .arg(tally.misread);
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto pages = args.integer(QStringLiteral("--pages"));
    const auto seed = args.integer(QStringLiteral("--seed"));
    const auto frame = args.integer(QStringLiteral("--frame"));
    const auto jpeg = args.value(QStringLiteral("--jpeg"));
    const auto scans = args.integer(QStringLiteral("--scans"));
    const auto workers = args.integer(QStringLiteral("--workers"));
    const bool log = args.flag(QStringLiteral("--log"));
    const bool sideways = args.flag(QStringLiteral("--sideways"));
    const auto shadowLight = args.value(QStringLiteral("--shadow-light"));
    const bool edged = args.flag(QStringLiteral("--shadow-edge"));
    const bool cornered = args.flag(QStringLiteral("--shadow-corner"));
    const bool blinds = args.flag(QStringLiteral("--shadow-blinds"));
    const bool hard = args.flag(QStringLiteral("--shadow-hard"));
    const bool shadowed = args.flag(QStringLiteral("--shadow")) || shadowLight || edged || cornered || blinds || hard;
    const QString usage = QStringLiteral("usage: ovelle-dev photos [--pages N] [--seed S] [--frame PIXELS] [--jpeg QUALITY] "
                                         "[--sideways] [--shadow] [--shadow-light L] [--shadow-edge] [--shadow-corner] "
                                         "[--shadow-blinds] [--shadow-hard] [--scans N] [--workers W] [--log]");
    if (args.failed() || !args.unknownFlags().isEmpty() || !args.positionals().isEmpty()
        || int(edged) + int(cornered) + int(blinds) + int(hard) > 1) {
        Command::err(args.failed() ? args.error() : usage);
        return 2;
    }
    const int perCell = int(pages.value_or(2));
    const int frameHeight = int(frame.value_or(2000));
    bool jpegIsNumber = true;
    const double quality = jpeg ? jpeg->toDouble(&jpegIsNumber) : 0.9;
    bool lightIsNumber = true;
    const double fixedLight = shadowLight ? shadowLight->toDouble(&lightIsNumber) : 0;
    const int scanCount = int(scans.value_or(24));
    const int workerCount = int(workers.value_or(Grader::workerCount()));
    if (perCell < 1 || perCell > 50 || frameHeight < 600 || frameHeight > 4000 || !jpegIsNumber || quality < 0
        || quality > 1 || !lightIsNumber || (shadowLight && !(fixedLight >= 0.05 && fixedLight <= 1)) || scanCount < 0
        || scanCount > 500 || workerCount < 1 || workerCount > 16) {
        Command::err(QStringLiteral("--pages is 1 to 50, --frame 600 to 4000, --jpeg 0 (none) to 1, --shadow-light 0.05 to 1, "
                                    "--scans 0 to 500 and --workers 1 to 16"));
        return 2;
    }
    const std::uint64_t base = std::uint64_t(seed.value_or(1));
    const Exam exam = Reading::exam(50, 4, 6);

    // --- photos ------------------------------------------------------------------------------
    std::vector<Job> jobs;
    for (std::size_t f = 0; f < std::size(fills); ++f)
        for (std::size_t n = 0; n < std::size(narrowings); ++n)
            for (const double turn : turns)
                for (int page = 0; page < perCell; ++page) {
                    Job job{{fills[f], narrowings[n], turn, base * 100003 + jobs.size(), sideways}, f, n};
                    if (edged) {
                        // A stream of its own, apart from the other shadows'.
                        SplitMix64 random(job.shot.seed ^ 0xED6E'ED6E'ED6EULL);
                        const SheetLayout layout(exam);
                        const SheetLayout::ColumnLayout columns = layout.columnLayout(1);
                        const int column = int(random.nextBelow(std::uint64_t(columns.columns)));
                        const int choice = int(random.nextBelow(std::uint64_t(exam.choiceCount)));
                        const int middle = std::min(exam.questionCount - 1, column * columns.rows + columns.rows / 2);
                        const double offsets[] = {-6, -3, 0, 3, 6};
                        const QPointF through =
                            layout.bubbleCenter(middle, choice) + QPointF(offsets[jobs.size() % std::size(offsets)], 0);
                        // The dark side left or right of the edge, the edge along the column
                        // as the sheet is turned in the picture.
                        const double side = random.nextBelow(2) ? 180 : 0;
                        const double from = side + turn + random.nextUniform(-2, 2);
                        const double light = shadowLight ? fixedLight : random.nextUniform(0.24, 0.45);
                        const double edge = random.nextUniform(60, 90) / 4032 / job.shot.fill;
                        job.shot.shadow = {0, light, from, edge, through};
                    } else if (blinds) {
                        // A stream of its own, apart from the other shadows'.
                        SplitMix64 random(job.shot.seed ^ 0xB11D'B11D'B11DULL);
                        PhotoFixture::Shadow& shadow = job.shot.shadow;
                        shadow.bands = 3 + int(random.nextBelow(6));
                        shadow.light = random.nextUniform(0.36, 0.58);
                        shadow.cover = random.nextUniform(0.35, 0.65);
                        shadow.phase = random.nextUniform(0, 1);
                        shadow.edge = random.nextUniform(10, 40) / 2000 / job.shot.fill;
                        // Across the rows or across the columns, turned off them either way.
                        const double tilt = random.nextUniform(10, 40) * (random.nextBelow(2) ? 1 : -1);
                        shadow.from = (random.nextBelow(2) ? 90 : 0) + tilt + (random.nextBelow(2) ? 180 : 0);
                        if (shadowLight)
                            shadow.light = fixedLight;
                    } else if (hard) {
                        // A stream of its own, apart from the other shadows'.
                        SplitMix64 random(job.shot.seed ^ 0x4A2D'4A2D'4A2DULL);
                        PhotoFixture::Shadow& shadow = job.shot.shadow;
                        shadow.cover = random.nextUniform(0.25, 0.5);
                        shadow.light = random.nextUniform(0.28, 0.5);
                        shadow.from = random.nextUniform(0, 360);
                        shadow.edge = random.nextUniform(3, 12) / 2000 / job.shot.fill;
                        if (shadowLight)
                            shadow.light = fixedLight;
                    } else if (cornered) {
                        // A stream of its own, apart from the other shadows'.
                        SplitMix64 random(job.shot.seed ^ 0xC0DE'C0DE'C0DEULL);
                        const double cover = random.nextUniform(0.08, 0.2);
                        const double light = random.nextUniform(0.03, 0.18);
                        const double from = random.nextUniform(295, 335);
                        const double edge = random.nextUniform(0.04, 0.06);
                        job.shot.shadow = {cover, shadowLight ? fixedLight : light, from, edge};
                    } else if (shadowed) {
                        // A stream of its own, so that the same seed draws the same photos
                        // with and without their shadows.
                        SplitMix64 random(job.shot.seed ^ 0x5AD0'5AD0'5AD0ULL);
                        // Drawn in order: a braced list is evaluated left to right.
                        job.shot.shadow = {random.nextUniform(0.25, 0.5), random.nextUniform(0.55, 0.75),
                                           random.nextUniform(0, 360), random.nextUniform(0.04, 0.1)};
                        // The same shadows, as dark as asked.
                        if (shadowLight)
                            job.shot.shadow.light = fixedLight;
                    }
                    jobs.push_back(job);
                }
    std::vector<Result> results(jobs.size());
    Parallel::forEachIndex(jobs.size(), [&](std::size_t index) {
        const Job& job = jobs[index];
        const SimulatedSheet sheet =
            Reading::mixedSheet(exam, job.shot.seed, QString::number(100000 + job.shot.seed % 900000));
        PhotoFixture::Photo photo = PhotoFixture::photograph(exam, sheet, job.shot, frameHeight);
        GrayImage image = std::move(photo.image);
        if (quality > 0) {
            // As the phone sends it and the app decodes it.
            const std::optional<QByteArray> bytes = image.jpegData(quality);
            const std::optional<GrayImage> decoded = bytes ? GrayImage::decode(*bytes) : std::nullopt;
            if (!decoded) {
                results[index].problem = QStringLiteral("JPEG round trip failed");
                return;
            }
            image = *decoded;
        }
        results[index] = readAndJudge("photo " + std::to_string(job.shot.seed), exam, sheet, image, nullptr, photo.shadowAt);
    }, workerCount);

    Command::out(QStringLiteral("Phone photos: %1 pages (%2 a cell), a %3 × %4 frame%5, %6%7")
                     .arg(jobs.size())
                     .arg(perCell)
                     .arg(qRound((sideways ? 4.0 / 3.0 : 0.75) * frameHeight))
                     .arg(frameHeight)
                     .arg(sideways ? QStringLiteral(" (held sideways)") : QString())
                     .arg(quality > 0 ? QStringLiteral("JPEG quality %1").arg(quality) : QStringLiteral("no JPEG"))
                     .arg(!shadowed ? QString()
                          : edged       ? QStringLiteral(", the soft edge of a shadow down a column of bubbles, %1 light")
                                        .arg(shadowLight ? QStringLiteral("%1 %").arg(fixedLight * 100)
                                                         : QStringLiteral("24 to 45 %"))
                          : cornered    ? QStringLiteral(", a hand's shadow over the top-right corner and the code, %1 light")
                                        .arg(shadowLight ? QStringLiteral("%1 %").arg(fixedLight * 100)
                                                         : QStringLiteral("3 to 18 %"))
                          : blinds      ? QStringLiteral(", window blinds: 3 to 8 bands of shadow, %1 light, edges of 10 to 40 px")
                                        .arg(shadowLight ? QStringLiteral("%1 %").arg(fixedLight * 100)
                                                         : QStringLiteral("36 to 58 %"))
                          : hard        ? QStringLiteral(", a hard-edged shadow over 25 to 50 % of every sheet, %1 light, "
                                                         "an edge of 3 to 12 px")
                                        .arg(shadowLight ? QStringLiteral("%1 %").arg(fixedLight * 100)
                                                         : QStringLiteral("28 to 50 %"))
                          : shadowLight ? QStringLiteral(", a soft shadow over 25 to 50 % of every sheet, %1 % light")
                                              .arg(fixedLight * 100)
                                        : QStringLiteral(", a soft shadow over 25 to 50 % of every sheet, 55 to 75 % light")));
    Command::out(QStringLiteral("Pages read of pages drawn, turns %1° to %2° together:").arg(turns[0]).arg(turns[std::size(turns) - 1]));
    QString heading = QStringLiteral("  fill \\ far edge narrower");
    for (const double n : narrowings)
        heading += QStringLiteral("%1").arg(percent(n) + QStringLiteral(" %"), 10);
    Command::out(heading);
    for (std::size_t f = 0; f < std::size(fills); ++f) {
        QString line = QStringLiteral("  %1").arg(percent(fills[f]) + QStringLiteral(" %"), -24);
        for (std::size_t n = 0; n < std::size(narrowings); ++n) {
            int drawn = 0, read = 0;
            for (std::size_t i = 0; i < jobs.size(); ++i)
                if (jobs[i].fill == f && jobs[i].narrowing == n) {
                    ++drawn;
                    read += results[i].read;
                }
            line += QStringLiteral("%1").arg(QStringLiteral("%1/%2").arg(read).arg(drawn), 10);
        }
        Command::out(line);
    }
    Tally total;
    int read = 0;
    int inShadow = 0;
    int inFullLight = 0;
    std::map<QString, int> problems;
    std::map<double, std::pair<int, int>> byTurn;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        total.add(results[i].tally);
        read += results[i].read;
        inShadow += results[i].inShadow;
        inFullLight += results[i].inFullLight;
        if (!results[i].read)
            ++problems[results[i].problem];
        if (log)
            for (const QString& row : results[i].fullLightRows)
                Command::out(QStringLiteral("  in full light, sent to Review as in a shadow: seed %1, %2")
                                 .arg(jobs[i].shot.seed)
                                 .arg(row));
        auto& [turnRead, turnDrawn] = byTurn[jobs[i].shot.turn];
        turnRead += results[i].read;
        ++turnDrawn;
        if (log && !results[i].read) {
            const PhotoFixture::Shadow& shadow = jobs[i].shot.shadow;
            Command::out(QStringLiteral("  not read: fill %1 %, narrower %2 %, turned %3°, seed %4%5: %6")
                             .arg(percent(jobs[i].shot.fill), percent(jobs[i].shot.narrowing))
                             .arg(jobs[i].shot.turn)
                             .arg(jobs[i].shot.seed)
                             .arg(shadow.cover > 0 || shadow.through
                                      ? QStringLiteral(", shadow over %1 from %2°, light %3, edge %4%5%6")
                                            .arg(shadow.cover)
                                            .arg(shadow.from, 0, 'g', 9)
                                            .arg(shadow.light)
                                            .arg(shadow.edge, 0, 'g', 9)
                                            .arg(shadow.bands > 0 ? QStringLiteral(", %1 bands").arg(shadow.bands)
                                                                  : QString())
                                            .arg(shadow.through ? QStringLiteral(", through %1, %2")
                                                                      .arg(shadow.through->x(), 0, 'g', 9)
                                                                      .arg(shadow.through->y(), 0, 'g', 9)
                                                                : QString())
                                      : QString())
                             .arg(results[i].problem));
        }
    }
    QString turnLine = QStringLiteral("By turn:");
    for (const auto& [turn, counts] : byTurn)
        turnLine += QStringLiteral("  %1°: %2/%3").arg(turn).arg(counts.first).arg(counts.second);
    Command::out(turnLine);
    Command::out(QStringLiteral("Read: %1 of %2 pages. Rows of the pages read: %3.")
                     .arg(read)
                     .arg(jobs.size())
                     .arg(rowsText(total)));
    const auto share = [](int part, int whole) {
        return whole > 0 ? QString::number(100.0 * part / whole, 'f', 1) : QStringLiteral("0");
    };
    Command::out(QStringLiteral("Clear rows flagged: %1 of %2 (%3 %); of the rows with one solid mark alone, %4 of %5 (%6 %).")
                     .arg(total.cleanFlagged)
                     .arg(total.clean)
                     .arg(share(total.cleanFlagged, total.clean))
                     .arg(total.cleanMarksFlagged)
                     .arg(total.cleanMarks)
                     .arg(share(total.cleanMarksFlagged, total.cleanMarks)));
    Command::out(QStringLiteral("Sent to Review as in a shadow: %1 rows, %2 of them in full light.")
                     .arg(inShadow)
                     .arg(inFullLight));
    for (const auto& [problem, count] : problems)
        Command::out(QStringLiteral("Not read: %1 × \"%2\"").arg(count).arg(problem));
    if (log && !total.dump.empty())
        Command::out(QString::fromStdString(total.dump));

    // --- copier scans ------------------------------------------------------------------------
    if (scanCount == 0)
        return 0;
    struct ScanJob {
        std::uint64_t seed;
        double dpi;
    };
    std::vector<ScanJob> scanJobs;
    for (int i = 1; i <= scanCount; ++i)
        for (const double dpi : {Reading::gradingDpi, Reading::sampleDpi})
            scanJobs.push_back({base * 1009 + std::uint64_t(i), dpi});
    std::vector<Result> scanResults(scanJobs.size());
    Parallel::forEachIndex(scanJobs.size(), [&](std::size_t index) {
        const ScanJob& job = scanJobs[index];
        const double turn = job.seed % 4 == 1 ? 90 : job.seed % 4 == 2 ? 180 : job.seed % 4 == 3 ? 270 : 0;
        const SimulatedSheet sheet = Reading::mixedSheet(exam, job.seed, QString::number(200000 + job.seed));
        const GrayImage image = ScanSimulator::renderPage(exam, sheet, 1, Reading::copier(job.seed, turn), job.dpi);
        PageRead read;
        Result& result = scanResults[index] = readAndJudge("scan", exam, sheet, image, &read);
        const PageOutcome outcome = PageOutcome::make(QStringLiteral("scan"), int(index) + 1, read, image);
        result.digest = Json::dump(DevSupport::outcomeJson(outcome));
    }, workerCount);
    Tally scanTotal;
    int scansRead = 0;
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (const Result& result : scanResults) {
        scanTotal.add(result.tally);
        scansRead += result.read;
        digest.addData(result.digest);
    }
    Command::out(QStringLiteral("Copier scans (150 and 200 dpi, every quarter turn): read %1 of %2 pages. Rows: %3. "
                                "Outcomes' digest %4.")
                     .arg(scansRead)
                     .arg(scanJobs.size())
                     .arg(rowsText(scanTotal), QString::fromLatin1(digest.result().toHex().left(16))));
    return 0;
}

const Command::Registration registration(QStringLiteral("photos"),
                                         QStringLiteral("photos [--pages N] [--seed S] [--frame PIXELS] [--jpeg QUALITY] "
                                                        "[--sideways] [--shadow] [--shadow-light L] [--shadow-edge] "
                                                        "[--shadow-corner] [--shadow-blinds] [--shadow-hard] [--scans N] "
                                                        "[--workers W] [--log]"),
                                         run);

} // namespace

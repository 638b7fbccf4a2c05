/*
 * Loads and saves stored tests, makes up simulated classes with known answers, and turns results
 * into JSON that can be compared between runs. simulateClass fills in sheets from one seeded
 * generator, records beside each what was drawn, then renders the pages in parallel. truthJson
 * writes that record out, while outcomeJson writes what a reading of a page produced, with each
 * picture reduced by pictureDigest to a hash of its pixels. The school functions at the end make
 * student lists and a CSV export from a seed of their own. Random values come in a fixed sequence,
 * so adding, dropping or moving a draw changes what follows it for the same seed.
 */
#include "DevSupport.h"

#include "Exam/SplitMix64.h"
#include "Library/ExamLibrary.h"
#include "Support/Json.h"
#include "Support/Parallel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace DevSupport {

// Tries the bytes as a whole document first and as a bare exam second. When both fail, the message
// carries the first decoder's error, since the whole document is the usual format. A bare exam
// must also pass isWellFormed before it is wrapped with an empty roster and the current date.
Result<ExamDocument, QString> loadTest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Couldn't read %1: %2").arg(path, file.errorString());
    const QByteArray bytes = file.readAll();
    const auto document = Json::decodeValue<ExamDocument>(bytes);
    if (document.ok())
        return *document;
    const auto exam = Json::decodeValue<Exam>(bytes);
    if (!exam.ok())
        return QStringLiteral("%1 is not a stored test: %2").arg(path, document.error());
    if (!exam->isWellFormed())
        return QStringLiteral("%1 holds a test outside the limits.").arg(path);
    return ExamDocument{*exam, Roster{}, {}, {}, Date::now()};
}

// Anything that isn't a folder, a path that doesn't exist included, goes to loadTest, which
// reports why it can't be read. In a folder the first match in loadAll's order wins, so a short
// prefix shared by several tests picks the earliest of them.
Result<ExamDocument, QString> loadTestFrom(const QString& fileOrLibrary, const QString& code)
{
    if (!QFileInfo(fileOrLibrary).isDir())
        return loadTest(fileOrLibrary);
    const std::vector<ExamDocument> documents = ExamLibrary(fileOrLibrary).loadAll();
    // Only the given code is upper-cased, so "ab" finds a short code beginning "AB"; the match
    // relies on short codes and identifier texts being upper-case themselves. An empty code
    // accepts the first document.
    for (const ExamDocument& document : documents)
        if (code.isEmpty() || document.exam.shortCode().startsWith(code.toUpper())
            || Json::uuidText(document.id()).startsWith(code.toUpper()))
            return document;
    return code.isEmpty() ? QStringLiteral("The library %1 holds no tests.").arg(fileOrLibrary)
                          : QStringLiteral("The library %1 holds no test %2.").arg(fileOrLibrary, code);
}

bool saveTest(const QString& path, const ExamDocument& document)
{
    const auto bytes = Json::encodeValue(document);
    if (!bytes.ok())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit. The chain stops
    // at the first failure, so a short write never reaches commit and an existing file at the path
    // keeps its old contents.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(*bytes) == bytes->size() && file.commit();
}

namespace {

const char* const firstNames[] = {"Ada", "Ben", "Cora", "Dev", "Eli", "Fay", "Gus", "Hana", "Ian", "Jade",
                                  "Kit", "Lia", "Max", "Nia", "Oz", "Pia", "Quin", "Rex", "Sia", "Tom"};
const char* const lastNames[] = {"Grey", "Holt", "Ives", "Jonas", "Kemp", "Lowe", "Mori", "Nash", "Orr", "Pike",
                                 "Quill", "Rowe", "Shaw", "Tate", "Umber", "Vale", "Webb", "Xu", "Yoon", "Zell"};

} // namespace

// Works in three passes: the sheets and their truth are drawn one after another from a single
// generator, the pages are rendered in parallel, and the truth then gets its page numbers. Only
// the first pass uses that generator, so thread timing can't change the class.
SimulatedClass simulateClass(const Exam& exam, const ClassOptions& options)
{
    SimulatedClass result;
    SplitMix64 random(options.seed);
    const int n = exam.questionCount;
    const int c = exam.choiceCount;
    const int versions = std::max(1, exam.versionCount());
    for (int s = 0; s < options.students; ++s) {
        SimulatedSheet sheet;
        TruthSheet truth;
        // Versions are dealt in turn: with 3 versions, students 0 to 6 get 0, 1, 2, 0, 1, 2, 0.
        // The count is raised to at least 1 above, which keeps this remainder defined.
        sheet.version = s % versions;
        sheet.answers.resize(static_cast<std::size_t>(n));
        const std::vector<std::set<int>> key = options.rightRate ? exam.keyForVersion(sheet.version)
                                                                 : std::vector<std::set<int>>();
        // One ability per student, used for all their rows. A rate of 0.9 gives a value between
        // 0.7 and 1.1, and the clamp cuts the upper end to 1.0. Without a rate nothing is drawn
        // here.
        const double ability = options.rightRate
            ? std::clamp(*options.rightRate + random.nextUniform(-0.2, 0.2), 0.0, 1.0)
            : 0.0;
        for (int p = 0; p < n; ++p) {
            // Each row first gets a random choice, from 0 to c - 1. It stays when no rate is set,
            // when the row has no key, or when the ability draw fails, so a miss can still be
            // right by chance. Otherwise the lowest choice in the key's set replaces it.
            sheet.answers[static_cast<std::size_t>(p)] = static_cast<int>(random.nextBelow(static_cast<std::uint64_t>(c)));
            if (options.rightRate && static_cast<std::size_t>(p) < key.size() && !key[static_cast<std::size_t>(p)].empty()
                && random.nextUniform() < ability)
                sheet.answers[static_cast<std::size_t>(p)] = *key[static_cast<std::size_t>(p)].begin();
            // Expected unclear rows are students times questions times the rate: 30 students with
            // 50 questions at 0.02 give about 30.
            if (random.nextUniform() >= options.unclearRate)
                continue;
            // One of five deliberately unclear rows.
            const int answer = *sheet.answers[static_cast<std::size_t>(p)];
            switch (random.nextBelow(5)) {
            case 0:
                sheet.styles[p] = PencilMark::light;
                truth.unclear.emplace_back(p, QStringLiteral("faint"));
                break;
            case 1:
                // The offset from the answer runs from 1 to c - 1, so the second mark never lands
                // on the answer itself. With 5 choices, answer 3 and a draw of 2, the extra goes
                // to (3 + 1 + 2) % 5 = 1.
                sheet.extras.push_back({p, (answer + 1 + static_cast<int>(random.nextBelow(static_cast<std::uint64_t>(c - 1)))) % c,
                                        PencilMark::solid});
                truth.unclear.emplace_back(p, QStringLiteral("double"));
                break;
            case 2:
                sheet.answers[static_cast<std::size_t>(p)] = std::nullopt;
                truth.unclear.emplace_back(p, QStringLiteral("blank"));
                break;
            case 3:
                sheet.styles[p] = PencilMark::check;
                truth.unclear.emplace_back(p, QStringLiteral("check"));
                break;
            default:
                // The erased mark sits on the next choice, wrapping at the end: answer 4 of 5 puts
                // it on choice 0. The answer keeps its own mark.
                sheet.extras.push_back({p, (answer + 1) % c, PencilMark::erased});
                truth.unclear.emplace_back(p, QStringLiteral("erased"));
                break;
            }
        }
        // The made-up ID and name are drawn even when a roster entry replaces them below. That way
        // a roster doesn't shift the sequence, and the answers stay the same with or without one.
        QString id;
        for (int d = 0; d < exam.idDigits; ++d)
            id += QChar(u'0' + static_cast<char16_t>(random.nextBelow(10)));
        // Both bounds of 20 must match the lengths of the two name lists. The lists are plain
        // ASCII, which is why fromLatin1 is enough here.
        QString name = QString::fromLatin1(firstNames[random.nextBelow(20)]) + QLatin1Char(' ')
            + QString::fromLatin1(lastNames[random.nextBelow(20)]);
        if (static_cast<std::size_t>(s) < options.roster.size()) {
            // A roster ID is bubbled as the sheet prints it: right-aligned, zeros before.
            const Student& student = options.roster[static_cast<std::size_t>(s)];
            const QString digits = normalizedStudentID(student.id);
            // ID and name are replaced together or not at all, so a sheet never mixes a made-up ID
            // with a roster name. With 6 ID digits, the digits 4821 become 004821.
            if (!digits.isEmpty() && digits.size() <= exam.idDigits) {
                id = digits.rightJustified(exam.idDigits, QLatin1Char('0'));
                name = student.displayName();
            }
        }
        if (exam.idDigits > 0)
            sheet.studentID = id;
        sheet.name = name;
        // These draws come last for each student, so turning the option on also changes the
        // answers of the students after the first.
        if (options.variedHandwriting) {
            sheet.nameSize = random.nextUniform(12, 16);
            sheet.nameSlant = random.nextUniform(-4, 4);
            sheet.nameFont = random.nextBelow(2) == 0 ? QStringLiteral("Noteworthy-Light") : QStringLiteral("Noteworthy");
        }
        truth.version = sheet.version;
        truth.studentID = id;
        truth.name = name;
        // Copied after the row loop, so rows blanked on purpose are blank in the truth too, and
        // before the sheet is moved away below.
        truth.answers = sheet.answers;
        result.sheets.push_back(std::move(sheet));
        result.truth.push_back(std::move(truth));
    }

    // Every page of every sheet, rendered on all cores; each page lands in its slot.
    const int pagesPerSheet = exam.pageCount();
    const std::size_t total = result.sheets.size() * static_cast<std::size_t>(pagesPerSheet);
    // Sized before the threads start. Each index then writes only its own element and the vector
    // never reallocates, so no lock is needed.
    result.pages.resize(total);
    Parallel::forEachIndex(total, [&](std::size_t i) {
        // With 2 pages a sheet, index 5 is sheet 5 / 2 = 2 and page 5 % 2 + 1 = 2. Sheets count
        // from 0, pages from 1.
        const std::size_t sheet = i / static_cast<std::size_t>(pagesPerSheet);
        const int page = static_cast<int>(i % static_cast<std::size_t>(pagesPerSheet)) + 1;
        // Derived from the sheet's index instead of a shared generator, so it doesn't depend on
        // which thread runs first. Pages of one sheet share it: class seed 1 and sheet 2 give
        // 1000005.
        const std::uint64_t seed = options.seed * 1000003ULL + sheet;
        ScanDistortion distortion = options.distort ? ScanDistortion::random(seed)
                                                    : ScanDistortion{0, 0, 1, {}, 0, 0, 255, seed};
        result.pages[i] = ScanSimulator::renderPage(exam, result.sheets[sheet], page, distortion, options.dpi);
    });
    // Follows the same order as the rendered slots, but counts from 1: with 2 pages a sheet, sheet
    // 2 has slots 4 and 5 and source pages 5 and 6.
    for (std::size_t s = 0; s < result.truth.size(); ++s)
        for (int page = 1; page <= pagesPerSheet; ++page)
            result.truth[s].sourcePages.push_back(static_cast<int>(s) * pagesPerSheet + page);
    return result;
}

QByteArray truthJson(const Exam& exam, const SimulatedClass& simulated)
{
    Json::Value sheets = Json::Value::array();
    for (const TruthSheet& truth : simulated.truth) {
        Json::Value answers = Json::Value::array();
        // A blank row still adds an entry, without a choice in it, so an index in this array
        // remains the printed position.
        for (const auto& a : truth.answers)
            answers.push_back(a ? Json::Value(*a) : Json::Value());
        Json::Value unclear = Json::Value::array();
        for (const auto& [position, kind] : truth.unclear)
            unclear.push_back(Json::Value{{"position", position}, {"kind", Json::string(kind)}});
        sheets.push_back(Json::Value{{"version", truth.version},
                                     {"studentID", Json::string(truth.studentID)},
                                     {"name", Json::string(truth.name)},
                                     {"sourcePages", Json::intArray(truth.sourcePages)},
                                     {"answers", std::move(answers)},
                                     {"unclear", std::move(unclear)}});
    }
    const Json::Value root{{"exam", Json::string(exam.shortCode())},
                           {"questionCount", exam.questionCount},
                           {"choiceCount", exam.choiceCount},
                           {"sheets", std::move(sheets)}};
    return QByteArray::fromStdString(root.dump(1));
}

// Width and height are part of the text because the hash sees only a run of bytes: a 2x8 and a 4x4
// picture with the same 16 bytes would otherwise match. Pictures that can't be decoded all give
// the same text and so compare as equal.
QString pictureDigest(const QByteArray& encoded)
{
    const std::optional<GrayImage> image = GrayImage::decode(encoded);
    if (!image)
        return QStringLiteral("undecodable");
    const QByteArray pixels(reinterpret_cast<const char*>(image->data()), static_cast<qsizetype>(image->pixels().size()));
    return QStringLiteral("%1x%2 %3")
        .arg(image->width())
        .arg(image->height())
        .arg(QString::fromLatin1(QCryptographicHash::hash(pixels, QCryptographicHash::Sha1).toHex()));
}

// Optional parts are left out when the page has none, so a part that appears or vanishes between
// two runs shows up as a difference in keys.
Json::Value outcomeJson(const PageOutcome& page)
{
    Json::Value questions = Json::Value::array();
    for (const QuestionRead& row : page.questions)
        questions.push_back(toJson(row));
    Json::Value ids = Json::Value::array();
    for (const MarkRead& column : page.idColumns)
        ids.push_back(toJson(column));
    Json::Value pictures = Json::Value::object();
    if (page.preview)
        pictures["preview"] = Json::string(pictureDigest(*page.preview));
    for (const auto& [position, crop] : page.crops)
        pictures["row " + std::to_string(position)] = Json::string(pictureDigest(crop));
    if (page.idCrop)
        pictures["id"] = Json::string(pictureDigest(*page.idCrop));
    if (page.nameCrop)
        pictures["name"] = Json::string(pictureDigest(*page.nameCrop));
    Json::Value result{{"source", Json::string(page.source)},
                       {"sourcePage", page.sourcePage},
                       {"questions", std::move(questions)},
                       {"idColumns", std::move(ids)},
                       {"blackAndWhite", page.blackAndWhite},
                       {"pictures", std::move(pictures)}};
    if (page.identity)
        result["identity"] = toJson(*page.identity);
    if (page.problem)
        result["problem"] = toJson(*page.problem);
    if (page.method)
        result["method"] = toJson(*page.method);
    if (page.name)
        result["name"] = toJson(*page.name);
    return result;
}

// ---- A whole school's roster ----------------------------------------------------------

namespace {

const char* const schoolFirstNames[] = {
    "Ada", "Bo", "Chloé", "Dmitri", "Élodie", "Farah", "Gus", "Hana", "Ines", "José", "Kai", "Łukasz",
    "Mia", "Noor", "Oskar", "Priya", "Quinn", "Rafael", "Søren", "Tomás", "Uma", "Vera", "Wen", "Xiu",
    "Yusuf", "Zoë", "Ana María", "Jean-Luc", "Mei Lin", "Björn", "Çağla", "Đorđe", "李娜", "Ngọc",
};
const char* const schoolLastNames[] = {
    "Grey", "Lind", "Müller", "O’Brien", "Nguyễn", "García", "Kowalski", "Smith", "Johnson", "Brown",
    "Okafor", "Haddad", "Papadopoulos", "Van der Berg", "Ivanova", "Tanaka", "Silva", "Dubois", "Rossi",
    "Andersson", "Kim", "Patel", "Cohen", "Schäfer", "Nowak", "Yılmaz", "Ferreira", "Novák", "王", "De la Cruz",
};

// The length is deduced from the array, so a list can grow without a count to update, though that
// changes the names a given seed picks. The lists hold non-ASCII text, hence fromUtf8.
template <std::size_t N>
QString pick(SplitMix64& random, const char* const (&list)[N])
{
    return QString::fromUtf8(list[random.nextBelow(N)]);
}

} // namespace

// A zero or negative count gives an empty list. IDs are 200000 plus the index, so they keep six
// digits for up to 800,000 students.
std::vector<Student> schoolStudents(int count, std::uint64_t seed)
{
    SplitMix64 random(seed);
    std::vector<Student> students;
    students.reserve(static_cast<std::size_t>(std::max(0, count)));
    // The braces fix the order of the two draws, first name before last; plain function arguments
    // would leave it to the compiler.
    for (int i = 0; i < count; ++i)
        students.push_back({QString::number(200000 + i), pick(random, schoolFirstNames), pick(random, schoolLastNames)});
    return students;
}

QByteArray schoolRosterCsv(qint64 bytes, std::uint64_t seed)
{
    // Mixing a constant into the seed gives this export a different sequence from schoolStudents
    // for the same seed.
    SplitMix64 random(seed ^ 0x5C400L);
    QByteArray csv("\xEF\xBB\xBF" "Student ID,Last Name,First Name,Grade,Homeroom,Email,Birth Date,Counselor,Guardian Phone\r\n");
    csv.reserve(bytes + 256);
    // The size is checked before each row, in UTF-8 bytes and with the heading counted, so the
    // file ends with a whole row and may run past the target. A target no larger than the heading
    // gives the heading alone.
    for (int i = 0; csv.size() < bytes; ++i) {
        const Student student{QString(), pick(random, schoolFirstNames), pick(random, schoolLastNames)};
        const QString id = QString::number(200000 + i);
        const int grade = 6 + static_cast<int>(random.nextBelow(7));
        // Names with a comma or a quote in them are quoted, as spreadsheets write them.
        const QString last = student.lastName.contains(QLatin1Char(' '))
            ? QLatin1Char('"') + student.lastName + QLatin1Char('"') : student.lastName;
        // The ranges keep each number's width steady without padding: months 10 to 12, days 10 to
        // 27, homeroom numbers 100 to 139. The grade, 6 to 12, also opens the homeroom, as in
        // 9-117. The counselor is quoted because of the comma inside the name.
        const QString row = id + QLatin1Char(',') + last + QLatin1Char(',') + student.firstName + QLatin1Char(',')
            + QString::number(grade) + QLatin1Char(',') + QString::number(grade) + QLatin1Char('-')
            + QString::number(100 + random.nextBelow(40)) + QLatin1Char(',') + QStringLiteral("student")
            + id + QStringLiteral("@students.example.org,") + QString::number(2008 + random.nextBelow(8))
            + QLatin1Char('-') + QString::number(10 + random.nextBelow(3)) + QLatin1Char('-')
            + QString::number(10 + random.nextBelow(18)) + QLatin1Char(',')
            + (random.nextBelow(2) ? QStringLiteral("\"Hollis, Dana\"") : QStringLiteral("\"Ortega, Sam\""))
            + QStringLiteral(",(555) ") + QString::number(100 + random.nextBelow(900)) + QLatin1Char('-')
            + QString::number(1000 + random.nextBelow(9000)) + QStringLiteral("\r\n");
        csv += row.toUtf8();
    }
    return csv;
}

} // namespace DevSupport

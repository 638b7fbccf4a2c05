#include "Command.h"
#include "DevSupport.h"

#include "Scan/Grader.h"
#include "Scan/ImagePdf.h"
#include "Scan/NameReader.h"

#include <QDir>
#include <QTemporaryDir>

#include <map>
#include <set>
#include <tuple>

// How sure the name suggestions are on simulated classes scanned in gray and in black and
// white (1-bit, a hard threshold as a copier's "text" mode gives): each class is a roster
// drawn from a pool of names (or made of pairs of names a letter apart), every student
// writes their own name in a hand of their own, the scan is graded as the app grades it,
// and the first suggestion is compared with the student who wrote it. Each scan is counted
// three times: with the usual likely lead for every read ("usual"); with the longer lead
// for every read of a page the PDF notes as 1-bit ("on note", the rule before reads were
// noted only on pages of two levels); and as graded ("two levels").
//
//   ovelle-dev names --classes 12 --dpi 200,300
//   ovelle-dev names --classes 24 --dpi 200 --near-pairs --threshold 122 --log

namespace {

const char* const firstNames[] = {
    "Ada",   "Bruno", "Chloe", "Dmitri", "Elena", "Felix", "Grace", "Hugo",  "Iris",  "Jonah", "Kira",  "Liam",
    "Maya",  "Nico",  "Olivia", "Pablo", "Quinn", "Rosa",  "Samuel", "Tessa", "Umar",  "Vera",  "Wes",   "Ximena",
    "Yusuf", "Zoe",   "Anya",  "Caleb",  "Daria", "Ethan", "Elias", "Priya", "Lena",  "Mateo", "Ruby",  "Nora",
    "Owen",  "Isla",  "Theo",  "Clara",  "Samir", "Hazel", "Arlo",  "Luca",  "Ivy",   "Miles", "Kai",   "June",
    "Rowan", "Tess",  "Otto",
    // Names a letter apart, as a class holds a few.
    "Mia",   "Mila",  "Max",   "Ava",   "Adam",  "Eli",   "Ella",  "Ellie", "Ben",   "Ken",   "Len",   "Jon",
    "Jan",   "Joan",  "Nina",  "Nia",   "Tom",   "Tim",   "Dan",   "Dean",  "Kara",  "Cara"};
const char* const lastNames[] = {
    "Grey",      "Castellano", "Okafor",   "Volkov",  "Marsh",    "Huang",     "Whitfield", "Lindqvist",
    "Delgado",   "Pierce",     "Yamamoto", "O'Brien", "Fernandes", "Abernathy", "Brandt",   "Ruiz",
    "Harlow",    "Kowalski",   "Tate",     "Nakamura", "Siddiqui", "Lindholm",  "Calloway", "Duarte",
    "Karaca",    "Pemberton",  "Sorensen", "Moore",   "Petrov",   "Brooks",    "Thornton", "Kessler",
    "Galloway",  "Sandoval",   "Ainsworth", "Delacroix", "Penrose", "Vasquez",  "Holloway", "Quinlan",
    "Ferreira",  "Castellan",  "Brightwater", "Everett", "Rosewood", "Underhill", "Albright", "Ellery",
    "Yardley",   "Carrow",
    // Surnames a letter apart.
    "Chen",      "Chan",       "Gray",     "Lowe",    "Rowe",     "Howe",      "Holt",     "Hoyt",
    "Nash",      "Nast",       "Reed",     "Reid",    "Hale",     "Hall",      "Hill",     "Kemp",
    "Kent",      "Park",       "Parks",    "Lee",     "Lea"};

// A class of `size` students with different names, drawn from the pools with `seed`.
std::vector<Student> drawRoster(int size, std::uint64_t seed)
{
    SplitMix64 random(seed * 7919 + 17);
    std::set<std::pair<int, int>> taken;
    std::vector<Student> roster;
    while (static_cast<int>(roster.size()) < size) {
        const auto first = static_cast<int>(random.nextBelow(std::size(firstNames)));
        const auto last = static_cast<int>(random.nextBelow(std::size(lastNames)));
        if (!taken.insert({first, last}).second)
            continue;
        roster.push_back(Student{QString::number(204501 + roster.size()), QString::fromLatin1(firstNames[first]),
                                 QString::fromLatin1(lastNames[last])});
    }
    return roster;
}

// Groups of names a letter or two apart, that one misread letter can turn into each other.
const std::vector<std::vector<const char*>> nearFirstNames = {
    {"Mia", "Mila", "Max"}, {"Ada", "Ava", "Adam"}, {"Eli", "Ella", "Ellie"}, {"Ben", "Ken", "Len"},
    {"Jon", "Jan", "Joan"}, {"Nina", "Nia", "Nika"}, {"Tom", "Tim", "Tam"},   {"Dan", "Don", "Dean"},
    {"Kara", "Cara", "Kira"}, {"Lea", "Leo", "Lee"}};
const std::vector<std::vector<const char*>> nearLastNames = {
    {"Chen", "Chan", "Cheng"}, {"Grey", "Gray"},         {"Lowe", "Rowe", "Howe"}, {"Holt", "Hoyt"},
    {"Nash", "Nast"},          {"Reed", "Reid", "Read"}, {"Hale", "Hall", "Hill"}, {"Kemp", "Kent"},
    {"Park", "Parks"},         {"Marsh", "March"}};

// A class made of pairs of students whose names differ by a letter or two: siblings, or
// first names a letter apart with one surname.
std::vector<Student> drawNearPairs(int size, std::uint64_t seed)
{
    SplitMix64 random(seed * 7919 + 29);
    const auto pick = [&](const std::vector<std::vector<const char*>>& groups) {
        return std::pair(random.nextBelow(groups.size()), random.nextBelow(3));
    };
    std::set<QString> taken;
    std::vector<Student> roster;
    const auto add = [&](const char* first, const char* last) {
        const QString name = QString::fromLatin1(first) + QLatin1Char(' ') + QString::fromLatin1(last);
        if (static_cast<int>(roster.size()) >= size || !taken.insert(name).second)
            return;
        roster.push_back(Student{QString::number(204501 + roster.size()), QString::fromLatin1(first),
                                 QString::fromLatin1(last)});
    };
    while (static_cast<int>(roster.size()) < size) {
        const auto [firstGroup, firstPick] = pick(nearFirstNames);
        const auto [lastGroup, lastPick] = pick(nearLastNames);
        const auto& firsts = nearFirstNames[firstGroup];
        const auto& lasts = nearLastNames[lastGroup];
        const char* first = firsts[firstPick % firsts.size()];
        const char* last = lasts[lastPick % lasts.size()];
        add(first, last);
        // The partner differs in the surname or in the first name.
        if (random.nextBelow(2) == 0)
            add(first, lasts[(lastPick + 1) % lasts.size()]);
        else
            add(firsts[(firstPick + 1) % firsts.size()], last);
    }
    return roster;
}

struct Tally {
    int sheets = 0;
    int likely = 0;
    int possible = 0;
    int none = 0;
    int wrongLikely = 0;
    int wrongPossible = 0;  // the first suggestion, only possible, names someone else
    int noted = 0;          // first pages whose name read carries the black-and-white note

    // Counts one sheet's suggestions; true when the first names someone else.
    bool count(const std::vector<NameMatch>& matches, const Student& writer)
    {
        ++sheets;
        if (matches.empty()) {
            ++none;
            return false;
        }
        const bool wrong = matches.front().student != writer;
        if (matches.front().strength == NameMatch::Strength::likely) {
            ++likely;
            wrongLikely += wrong;
        } else {
            ++possible;
            wrongPossible += wrong;
        }
        return wrong;
    }
};

QString describe(const std::optional<NameRead>& read)
{
    if (!read)
        return QStringLiteral("no read");
    return QStringLiteral("\"%1\" [%2] %3")
        .arg(read->text, QStringList(read->alternatives.begin(), read->alternatives.end()).join(QStringLiteral(" | ")))
        .arg(read->confidence, 0, 'f', 2);
}

QString describe(const std::vector<NameMatch>& found)
{
    QStringList parts;
    for (const NameMatch& match : found)
        parts << QStringLiteral("%1 %2 %3").arg(match.student.displayName()).arg(match.score, 0, 'f', 3).arg(rawValue(match.strength));
    return parts.isEmpty() ? QStringLiteral("no suggestion") : parts.join(QStringLiteral("; "));
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto classes = args.integer(QStringLiteral("--classes"));
    const auto students = args.integer(QStringLiteral("--students"));
    const auto seed = args.integer(QStringLiteral("--seed"));
    const auto workers = args.integer(QStringLiteral("--workers"));
    const QString dpiList = args.value(QStringLiteral("--dpi"), QStringLiteral("200,300"));
    const bool log = args.flag(QStringLiteral("--log"));
    const auto keep = args.value(QStringLiteral("--keep"));
    const auto threshold = args.integer(QStringLiteral("--threshold"));
    const bool blackAndWhiteOnly = args.flag(QStringLiteral("--black-and-white-only"));
    const bool nearPairs = args.flag(QStringLiteral("--near-pairs"));
    const auto csvPath = args.value(QStringLiteral("--csv"));
    const QString usage = QStringLiteral("usage: ovelle-dev names [--classes N] [--students N] [--seed S] [--dpi 200,300] "
                                         "[--threshold T] [--black-and-white-only] [--near-pairs] [--workers N] [--log] [--csv FILE] [--keep DIR]");
    if (args.failed() || !args.unknownFlags().isEmpty() || !args.positionals().isEmpty()) {
        Command::err(args.failed() ? args.error() : usage);
        return 2;
    }
    std::vector<int> resolutions;
    for (const QString& item : dpiList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool number = false;
        const int dpi = item.toInt(&number);
        if (!number || dpi < 100 || dpi > 600) {
            Command::err(QStringLiteral("--dpi takes resolutions from 100 to 600, separated by commas"));
            return 2;
        }
        resolutions.push_back(dpi);
    }
    const int classCount = static_cast<int>(classes.value_or(12));
    const int classSize = static_cast<int>(students.value_or(24));
    const int level = static_cast<int>(threshold.value_or(128));
    if (classCount < 1 || classCount > 200 || classSize < 2 || classSize > 200 || level < 1 || level > 255) {
        Command::err(QStringLiteral("--classes is 1 to 200, --students 2 to 200 and --threshold 1 to 255"));
        return 2;
    }
    const auto firstSeed = static_cast<std::uint64_t>(seed.value_or(1));
    const int workerCount = static_cast<int>(workers.value_or(Grader::workerCount()));

    QTemporaryDir temporary;
    const QString folder = keep ? *keep : temporary.path();
    if (!temporary.isValid() || !QDir().mkpath(folder)) {
        Command::err(QStringLiteral("No folder for the scans."));
        return 1;
    }

    // The test every class takes: 20 questions, 6-digit IDs, US Letter.
    const Exam exam = Exam::make(QUuid::fromString(QStringLiteral("8E0C5B7A-2F41-4C3D-9B6E-1A2D3C4B5E6F")),
                                 QStringLiteral("Name Lines"), Date{700000000}, 20, 4, 6, Paper::letter, 42);
    std::vector<std::pair<QString, bool>> modes{{QStringLiteral("gray"), false},
                                                {QStringLiteral("black and white"), true}};
    if (blackAndWhiteOnly)
        modes.erase(modes.begin());
    // By resolution, black and white, and rule: 0 the usual lead for every read, 1 the
    // longer lead for every read of a page noted black and white (the PDF's note or two
    // levels), 2 as graded (the longer lead only for a read of two levels).
    std::map<std::tuple<int, bool, int>, Tally> tallies;
    // One line a sheet, for working out a rule: the read, its confidence, the two best
    // students' scores over the whole roster, and whether the best is the writer.
    QByteArray csv = "dpi,scan,class,writer,read,confidence,best,bestScore,secondScore,right,strength\n";
    for (const int dpi : resolutions) {
        for (int c = 0; c < classCount; ++c) {
            const std::uint64_t classSeed = firstSeed + static_cast<std::uint64_t>(c);
            DevSupport::ClassOptions options;
            options.roster = nearPairs ? drawNearPairs(classSize, classSeed) : drawRoster(classSize, classSeed);
            options.students = classSize;
            options.seed = classSeed;
            options.dpi = dpi;
            options.rightRate = 0.75;
            options.variedHandwriting = true;
            const DevSupport::SimulatedClass simulated = DevSupport::simulateClass(exam, options);
            for (const auto& [mode, oneBit] : modes) {
                const auto pdf = oneBit ? ImagePdf::writeBlackAndWhite(simulated.pages, dpi, QStringLiteral("Scan"),
                                                                            static_cast<std::uint8_t>(level))
                                        : ImagePdf::write(simulated.pages, dpi, QStringLiteral("Scan"));
                const QString path = QStringLiteral("%1/class-%2-%3dpi-%4.pdf")
                                         .arg(folder)
                                         .arg(classSeed)
                                         .arg(dpi)
                                         .arg(oneBit ? QStringLiteral("bw") : QStringLiteral("gray"));
                if (!pdf || !Command::writeFile(path, *pdf))
                    return 1;
                const auto outcomes = Grader::grade(path, exam, {}, {}, workerCount);
                if (!outcomes.ok()) {
                    Command::err(Grader::text(outcomes.error()));
                    return 1;
                }
                // The suggestions as graded, with the PDF's note added, and as the usual
                // rule makes them (the note cleared).
                Tally& graded = tallies[{dpi, oneBit, 2}];
                Tally& noted = tallies[{dpi, oneBit, 1}];
                Tally& usual = tallies[{dpi, oneBit, 0}];
                std::map<int, const PageOutcome*> bySourcePage;
                for (const PageOutcome& outcome : *outcomes)
                    bySourcePage[outcome.sourcePage] = &outcome;
                for (std::size_t s = 0; s < simulated.truth.size(); ++s) {
                    const Student& writer = options.roster[s];
                    const auto found = bySourcePage.find(simulated.truth[s].sourcePages.front());
                    std::optional<NameRead> read;
                    if (found != bySourcePage.end())
                        read = found->second->name;
                    const std::vector<NameMatch> matches = NameMatcher::matches(read, options.roster, 3);
                    const bool wrong = graded.count(matches, writer);
                    graded.noted += read && read->blackAndWhite;
                    std::optional<NameRead> onNote = read;
                    if (onNote && found->second->blackAndWhite)
                        onNote->blackAndWhite = true;
                    const bool wrongOnNote = noted.count(NameMatcher::matches(onNote, options.roster, 3), writer);
                    noted.noted += onNote && onNote->blackAndWhite;
                    std::optional<NameRead> plain = read;
                    if (plain)
                        plain->blackAndWhite = false;
                    const std::vector<NameMatch> usualMatches = NameMatcher::matches(plain, options.roster, 3);
                    const bool wrongUsually = usual.count(usualMatches, writer);
                    if (csvPath) {
                        // The scores over the whole roster, for working out a rule.
                        const std::vector<NameMatch> all =
                            NameMatcher::matches(read, options.roster, static_cast<int>(options.roster.size()));
                        const auto quoted = [](QString text) {
                            return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
                        };
                        csv += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11\n")
                                   .arg(dpi)
                                   .arg(oneBit ? QStringLiteral("bw") : QStringLiteral("gray"))
                                   .arg(classSeed)
                                   .arg(quoted(writer.displayName()), quoted(read ? read->text : QString()))
                                   .arg(read ? read->confidence : 0, 0, 'f', 4)
                                   .arg(quoted(all.empty() ? QString() : all[0].student.displayName()))
                                   .arg(all.empty() ? 0 : all[0].score, 0, 'f', 4)
                                   .arg(all.size() < 2 ? 0 : all[1].score, 0, 'f', 4)
                                   .arg(!all.empty() && all[0].student == writer ? 1 : 0)
                                   .arg(matches.empty() ? QStringLiteral("none") : rawValue(matches.front().strength))
                                   .toUtf8();
                    }
                    if (log && (wrong || wrongOnNote || wrongUsually || matches.empty()))
                        Command::out(QStringLiteral("%1 dpi %2, class %3: %4 wrote; read %5 => %6")
                                         .arg(dpi)
                                         .arg(mode)
                                         .arg(classSeed)
                                         .arg(writer.displayName(), describe(read), describe(matches)));
                }
                if (!keep)
                    QFile::remove(path);
            }
        }
    }

    if (csvPath && !Command::writeFile(*csvPath, csv))
        return 1;
    Command::out(QStringLiteral("%1 classes of %2%5 from seed %3; black and white: pixels under %4 black")
                     .arg(classCount)
                     .arg(classSize)
                     .arg(firstSeed)
                     .arg(level)
                     .arg(nearPairs ? QStringLiteral(" in pairs of near names") : QString()));
    Command::out(QStringLiteral("dpi  scan             likely lead  sheets  likely  possible  none  wrong likely  "
                                "wrong possible  noted b/w"));
    for (const auto& [key, tally] : tallies) {
        const auto& [dpi, oneBit, rule] = key;
        static const QStringList rules{QStringLiteral("usual"), QStringLiteral("on note"), QStringLiteral("two levels")};
        Command::out(QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9  %10")
                         .arg(dpi, 3)
                         .arg(oneBit ? QStringLiteral("black and white") : QStringLiteral("gray"), -15)
                         .arg(rules[rule], -11)
                         .arg(tally.sheets, 6)
                         .arg(tally.likely, 6)
                         .arg(tally.possible, 8)
                         .arg(tally.none, 4)
                         .arg(tally.wrongLikely, 12)
                         .arg(tally.wrongPossible, 14)
                         .arg(rule > 0 ? QString::number(tally.noted) : QStringLiteral("-"), 9));
    }
    return 0;
}

const Command::Registration registration(
    QStringLiteral("names"),
    QStringLiteral("names [--classes N] [--students N] [--seed S] [--dpi 200,300] [--threshold T] [--black-and-white-only] "
                   "[--near-pairs] [--workers N] [--log] [--csv FILE] [--keep DIR]"),
    run);

} // namespace

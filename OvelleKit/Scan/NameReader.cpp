#include "NameReader.h"

#include "Support/EnumNames.h"

#include "Support/Text.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QtGlobal>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The recognizer's candidates per region: the best reading and two runners-up.
constexpr int candidatesPerRegion = 3;
// Text lower than this fraction of the crop's height is not read: specks of dust, and
// the stubs of letters that a slanted line pushes out of the crop.
constexpr double minimumTextHeight = 0.2;
// The straightened page's resolution: 2.5 pixels per point is 180 dots per inch.
constexpr int straightenedDpi = 180;

// The printed rule of the name line runs across the whole crop, below the writing. Left
// in, the single-line recognizer reads it as a row of letters, and a rule turned by even
// half a degree (a residual of straightening) spoils the whole line. Runs of dark pixels
// longer than the crop is high are no handwriting: they are whitened, with their
// anti-aliased edges, before recognition. Strokes that cross the rule lose its thickness.
// The levels a name line's crop is judged by. Ink is judged against the line's own paper
// and printed rule, not a fixed gray: a pale copy, a blurred or 100-dpi scan or gray
// paper leaves legible pencil well above any fixed dark level. The paper is the median
// of the part above the rule (writing covers little of it); the rule, printed at gray
// 0.35, shows how dark this scan renders print, and ink must stand out from the paper by
// half as much. The floor keeps copier grain (±14 levels) out; the cap keeps light
// pencil in on a crisp scan.
struct InkLevels {
    int paper = 255;
    double stand = 28;
    bool isInk(std::uint8_t value) const { return paper - value >= stand; }
};

InkLevels inkLevels(const GrayImage& crop)
{
    InkLevels levels;
    const std::int64_t width = crop.width();
    const std::int64_t height = crop.height();
    const auto rows = static_cast<std::int64_t>(static_cast<double>(height) * 0.75);
    const std::int64_t area = width * rows;
    if (width < 1 || rows < 1)
        return levels;
    const std::uint8_t* pixels = crop.data();
    std::array<std::int64_t, 256> histogram{};
    for (std::int64_t i = 0; i < area; ++i)
        ++histogram[pixels[i]];
    for (std::int64_t seen = 0, level = 0; level < 256; ++level) {
        seen += histogram[static_cast<std::size_t>(level)];
        if (2 * seen >= area) {
            levels.paper = static_cast<int>(level);
            break;
        }
    }
    double rule = levels.paper;
    for (std::int64_t y = rows; y < height; ++y) {
        std::int64_t sum = 0;
        for (std::int64_t x = 0; x < width; ++x)
            sum += pixels[y * width + x];
        rule = std::min(rule, static_cast<double>(sum) / static_cast<double>(width));
    }
    levels.stand = std::clamp(0.5 * (levels.paper - rule), 28.0, 70.0);
    return levels;
}

// The line with its paper made white and its ink darkened to match: the recognizer
// reads faint pencil on a gray or pale copy as it reads dark pencil on white paper.
// Ink that stands out by twice the ink test's margin comes out at least 128 levels
// darker than the paper; stronger contrast is never reduced.
GrayImage onWhite(GrayImage crop, const InkLevels& levels)
{
    const double gain = std::max(1.0, 128.0 / (2 * levels.stand));
    std::uint8_t* pixels = crop.data();
    for (std::int64_t i = 0; i < crop.width() * crop.height(); ++i) {
        const double darkness = std::max(0, levels.paper - pixels[i]) * gain;
        pixels[i] = static_cast<std::uint8_t>(std::clamp(255.0 - darkness, 0.0, 255.0));
    }
    return crop;
}

GrayImage withoutRule(const GrayImage& crop)
{
    const int width = static_cast<int>(crop.width());
    const int height = static_cast<int>(crop.height());
    GrayImage result = crop;
    if (width < 3 || height < 3)
        return result;
    cv::Mat image(height, width, CV_8UC1, result.data());
    // Dark as the ink test counts it, so that a pale copy's rule goes too.
    const InkLevels levels = inkLevels(crop);
    cv::Mat dark;
    cv::threshold(image, dark, std::max(0.0, levels.paper - levels.stand), 255, cv::THRESH_BINARY_INV);
    // A rule that is slightly turned steps from row to row; thickening it vertically first
    // keeps its runs long.
    cv::Mat thick;
    cv::dilate(dark, thick, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 3)));
    const int length = std::max(3, std::min(width, height));
    cv::Mat lines;
    cv::morphologyEx(thick, lines, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(length, 1)));
    if (cv::countNonZero(lines) == 0)
        return result;
    cv::dilate(lines, lines, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    image.setTo(255, lines);
    return result;
}

// ---- Tesseract -----------------------------------------------------------------------

// The folder holding eng.traineddata: TESSDATA_PREFIX when it names one (as the folder
// itself, or, as older Tesseract releases read it, its parent), else Debian's location.
std::optional<std::string> tessdataFolder()
{
    std::vector<std::filesystem::path> places;
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) {
        const std::filesystem::path base(prefix.toStdString());
        places.push_back(base);
        places.push_back(base / "tessdata");
    }
    places.emplace_back("/usr/share/tesseract-ocr/5/tessdata");
    for (const std::filesystem::path& place : places) {
        std::error_code error;
        if (std::filesystem::is_regular_file(place / "eng.traineddata", error))
            return place.string();
    }
    return std::nullopt;
}

// Debian's Tesseract spreads each step of its LSTM over an OpenMP team. On a name line
// that costs more than it gains (9–14 ms a line on one thread against 15–19 ms with the
// team, measured on a busy machine), and with a recognizer on every page worker the teams
// outnumber the cores and spin against each other: with other work on the machine a line
// took about 100 ms and starting a recognizer 6 s. Zero active parallel levels makes every
// parallel region run on the thread that enters it. The setting belongs to the calling
// thread (OpenMP 5 scopes it to the thread's data environment, and GCC's runtime does), so
// every thread sets it before it uses a recognizer: set on the thread that started the
// recognizer only, the page workers ran full teams again and a 30-page run took 25 s of
// CPU instead of 5. Tesseract is the only OpenMP user in the process; the call is found at
// run time so that a build without OpenMP needs nothing.
void runParallelRegionsOnCallingThread()
{
    using SetMaxActiveLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set)
        set(0);
}

// One Tesseract engine, used by one thread at a time (it keeps no per-thread state, so it
// may move between threads). Starting one costs 150–250 ms of CPU here, nine tenths of
// it in parsing the legacy engine's table of character ambiguities, which Tesseract
// loads whatever the engine mode; a name line then reads in 10–20 ms.
class Recognizer {
public:
    Recognizer()
    {
        runParallelRegionsOnCallingThread();
        // Without a recognizer no name is read and grading goes on; the warning is for
        // whoever installed the program without Tesseract's English data.
        const std::optional<std::string> folder = tessdataFolder();
        if (!folder) {
            qWarning("Name lines are not read: eng.traineddata was found neither under TESSDATA_PREFIX "
                     "nor in /usr/share/tesseract-ocr/5/tessdata");
            return;
        }
        m_api = std::make_unique<tesseract::TessBaseAPI>();
        // The word lists only help with prose; names are not in them, and without them
        // the recognizer reports what it saw. They must be switched off at start-up.
        const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
        const std::vector<std::string> values{"0", "0"};
        if (m_api->Init(folder->c_str(), "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                        &values, false)
            != 0) {
            qWarning("Name lines are not read: Tesseract could not start with %s", folder->c_str());
            return;
        }
        m_api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        // Crops come from the page straightened to 2.5 pixels per point, 180 dots per inch.
        m_api->SetVariable("user_defined_dpi", std::to_string(straightenedDpi).c_str());
        // Per-character alternatives from the LSTM: the runners-up the candidates come from.
        m_api->SetVariable("lstm_choice_mode", "2");
        m_api->SetVariable("debug_file", "/dev/null");
        m_ready = true;
    }

    ~Recognizer()
    {
        if (m_api)
            m_api->End();
    }

    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    tesseract::TessBaseAPI* api() { return m_ready ? m_api.get() : nullptr; }

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    bool m_ready = false;
};

// The recognizers of the process, kept for its whole life and lent to the threads that
// read name lines: a grading run's second scan, or the app's second run, starts none.
// At most `m_wanted` are started (the most any caller asked for, at least one); a thread
// that needs one while all are lent waits for one to come back, which takes a line's
// read (10–20 ms) where starting another would take ten times that. A recognizer that
// could not start is kept too, so a machine without Tesseract's data does not try again
// on every page. Deliberately never freed: a thread may still hold one at exit.
class RecognizerPool {
public:
    static RecognizerPool& shared()
    {
        static RecognizerPool* const pool = new RecognizerPool;
        return *pool;
    }

    // A recognizer for the calling thread's sole use until it is given back.
    std::unique_ptr<Recognizer> borrow()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_idle.empty()) {
                std::unique_ptr<Recognizer> recognizer = std::move(m_idle.back());
                m_idle.pop_back();
                return recognizer;
            }
            if (m_started < m_wanted) {
                ++m_started;
                lock.unlock();
                return std::make_unique<Recognizer>();
            }
            m_returned.wait(lock);
        }
    }

    void giveBack(std::unique_ptr<Recognizer> recognizer)
    {
        {
            std::lock_guard lock(m_mutex);
            m_idle.push_back(std::move(recognizer));
        }
        m_returned.notify_one();
    }

    int started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

    // Starts recognizers on the calling thread, one after another, until `count` exist.
    void start(int count)
    {
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                m_wanted = std::max(m_wanted, count);
                if (m_started >= count)
                    return;
                ++m_started;
            }
            giveBack(std::make_unique<Recognizer>());
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Recognizer>> m_idle;
    int m_started = 0;  // idle, lent or being started
    int m_wanted = 1;  // only ever raised
};

// A recognizer lent for one scope.
class BorrowedRecognizer {
public:
    BorrowedRecognizer()
        : m_recognizer(RecognizerPool::shared().borrow())
    {
        runParallelRegionsOnCallingThread();
    }
    ~BorrowedRecognizer() { RecognizerPool::shared().giveBack(std::move(m_recognizer)); }
    BorrowedRecognizer(const BorrowedRecognizer&) = delete;
    BorrowedRecognizer& operator=(const BorrowedRecognizer&) = delete;

    tesseract::TessBaseAPI* api() { return m_recognizer->api(); }

private:
    std::unique_ptr<Recognizer> m_recognizer;
};

QString takeText(char* text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    delete[] text;
    return result;
}

// The characters of one recognized line, as far as its words are kept.
struct LineBuilder {
    std::optional<double> left;
    double confidenceTotal = 0;
    int words = 0;
    std::vector<NameReader::RecognizedCharacter> characters;
};

// The character as recognized, with its best runner-up among the LSTM's choices: the
// most probable choice whose text differs from the chosen one, with its probability
// relative to the chosen one's.
NameReader::RecognizedCharacter recognizedCharacter(const tesseract::ResultIterator& iterator,
                                                    const QString& chosen)
{
    NameReader::RecognizedCharacter character;
    character.text = chosen;
    tesseract::ChoiceIterator choice(iterator);
    double chosenProbability = -1;
    double bestOther = -1;
    double highest = 0;
    QString other;
    do {
        const char* text = choice.GetUTF8Text();
        if (!text)
            continue;
        const QString candidate = QString::fromUtf8(text);
        const double probability = choice.Confidence();
        highest = std::max(highest, probability);
        if (candidate == chosen) {
            chosenProbability = std::max(chosenProbability, probability);
        } else if (!candidate.trimmed().isEmpty() && probability > bestOther) {
            bestOther = probability;
            other = candidate;
        }
    } while (choice.Next());
    const double reference = chosenProbability > 0 ? chosenProbability : highest;
    if (bestOther > 0 && reference > 0) {
        character.runnerUp = other;
        character.closeness = std::min(1.0, bestOther / reference);
    }
    return character;
}

} // namespace

namespace NameReader {

std::optional<NameRead> read(const GrayImage& straightened, const SheetLayout& layout, double scale)
{
    return readLine(straightened.cropped(SheetLayout::straightenedRect(layout.nameRect(), scale)));
}

std::optional<NameRead> readLine(const GrayImage& crop)
{
    if (!hasInk(crop))
        return std::nullopt;
    std::optional<std::vector<TextRegion>> regions = recognize(crop);
    if (!regions)
        return std::nullopt;
    return nameRead(std::move(*regions));
}

bool hasInk(const GrayImage& crop)
{
    const std::int64_t width = crop.width();
    const std::int64_t height = crop.height();
    if (width < 5 || height < 5)
        return false;
    // The bottom quarter holds the printed rule of the name line, never ink.
    const auto rows = static_cast<std::int64_t>(static_cast<double>(height) * 0.75);
    const std::uint8_t* pixels = crop.data();
    const std::int64_t area = width * rows;

    const InkLevels levels = inkLevels(crop);
    std::int64_t dark = 0;
    for (std::int64_t i = 0; i < area; ++i)
        dark += levels.isInk(pixels[i]) ? 1 : 0;
    const std::int64_t needed = area < 24000 ? 12 : area / 2000;
    return dark > needed;
}

void startRecognizers(int count)
{
    RecognizerPool::shared().start(count);
}

int recognizersStarted()
{
    return RecognizerPool::shared().started();
}

std::optional<std::vector<TextRegion>> recognize(const GrayImage& crop)
{
    if (crop.width() > INT32_MAX || crop.height() > INT32_MAX)
        return std::nullopt;
    BorrowedRecognizer recognizer;
    tesseract::TessBaseAPI* api = recognizer.api();
    if (!api)
        return std::nullopt;
    const int width = static_cast<int>(crop.width());
    const int height = static_cast<int>(crop.height());
    const GrayImage image = onWhite(withoutRule(crop), inkLevels(crop));
    api->SetImage(image.data(), width, height, 1, width);
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        return std::nullopt;
    }

    // Each recognized line is one region: the words of a line are one name, and its
    // candidates are whole-line strings. Words lower than a fifth of the crop (specks of
    // dust, the stubs of letters cut by the crop's edge) are left out, as text of that
    // height would be by a recognizer with a minimum text height.
    std::vector<TextRegion> regions;
    std::unique_ptr<tesseract::ResultIterator> iterator(api->GetIterator());
    if (iterator && !iterator->Empty(tesseract::RIL_SYMBOL)) {
        std::vector<LineBuilder> lines;
        do {
            if (lines.empty() || iterator->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                lines.emplace_back();
            LineBuilder& line = lines.back();
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            iterator->BoundingBox(tesseract::RIL_WORD, &x0, &y0, &x1, &y1);
            const bool kept = y1 - y0 >= minimumTextHeight * height;
            if (kept) {
                line.left = std::min(line.left.value_or(x0), double(x0));
                line.confidenceTotal += std::clamp(iterator->Confidence(tesseract::RIL_WORD) / 100.0, 0.0, 1.0);
                ++line.words;
            }
            // The word's characters; the iterator stops on the word's last one.
            bool firstOfWord = true;
            do {
                if (!kept)
                    continue;
                const QString chosen = takeText(iterator->GetUTF8Text(tesseract::RIL_SYMBOL));
                if (chosen.isEmpty())
                    continue;
                RecognizedCharacter character = recognizedCharacter(*iterator, chosen);
                character.startsWord = firstOfWord;
                firstOfWord = false;
                line.characters.push_back(std::move(character));
            } while (!iterator->IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL)
                     && iterator->Next(tesseract::RIL_SYMBOL));
        } while (iterator->Next(tesseract::RIL_SYMBOL));
        for (const LineBuilder& line : lines) {
            if (line.words == 0 || line.characters.empty())
                continue;
            regions.push_back({*line.left, lineCandidates(line.characters, line.confidenceTotal / line.words)});
        }
    }
    api->Clear();
    return regions;
}

std::vector<TextCandidate> lineCandidates(const std::vector<RecognizedCharacter>& characters, double confidence)
{
    auto line = [&](std::size_t replaced) {
        QString text;
        for (std::size_t i = 0; i < characters.size(); ++i) {
            if (characters[i].startsWord && !text.isEmpty())
                text += QLatin1Char(' ');
            text += i == replaced ? characters[i].runnerUp : characters[i].text;
        }
        return text;
    };
    std::vector<TextCandidate> candidates{{line(characters.size()), confidence}};
    // The most ambiguous characters first: the runner-up closest to the chosen reading.
    std::vector<std::size_t> ambiguous;
    for (std::size_t i = 0; i < characters.size(); ++i)
        if (!characters[i].runnerUp.isEmpty())
            ambiguous.push_back(i);
    std::stable_sort(ambiguous.begin(), ambiguous.end(), [&](std::size_t a, std::size_t b) {
        return characters[a].closeness > characters[b].closeness;
    });
    for (const std::size_t i : ambiguous) {
        if (candidates.size() >= static_cast<std::size_t>(candidatesPerRegion))
            break;
        QString variant = line(i);
        const bool seen = std::any_of(candidates.begin(), candidates.end(),
                                      [&](const TextCandidate& c) { return c.string == variant; });
        if (!seen)
            candidates.push_back({std::move(variant), confidence * characters[i].closeness});
    }
    return candidates;
}

std::optional<NameRead> nameRead(std::vector<TextRegion> regions)
{
    std::stable_sort(regions.begin(), regions.end(),
                     [](const TextRegion& a, const TextRegion& b) { return a.left < b.left; });
    struct Kept {
        std::vector<QString> texts;
        double confidence = 0;
    };
    std::vector<Kept> kept;
    for (const TextRegion& region : regions) {
        Kept entry;
        const auto count = std::min<std::size_t>(region.candidates.size(), candidatesPerRegion);
        for (std::size_t i = 0; i < count; ++i) {
            QString text = cleaned(region.candidates[i].string);
            if (text.isEmpty())
                continue;
            if (entry.texts.empty())
                entry.confidence = region.candidates[i].confidence;
            entry.texts.push_back(std::move(text));
        }
        if (!entry.texts.empty())
            kept.push_back(std::move(entry));
    }
    if (kept.empty())
        return std::nullopt;

    NameRead read;
    QStringList firsts;
    double total = 0;
    for (const Kept& entry : kept) {
        firsts.push_back(entry.texts.front());
        total += entry.confidence;
    }
    read.text = firsts.join(QLatin1Char(' '));
    read.confidence = total / static_cast<double>(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (std::size_t j = 1; j < kept[i].texts.size(); ++j) {
            QStringList line = firsts;
            line[static_cast<qsizetype>(i)] = kept[i].texts[j];
            read.alternatives.push_back(line.join(QLatin1Char(' ')));
        }
    }
    return read;
}

QString cleaned(const QString& candidate)
{
    QString spaced;
    spaced.reserve(candidate.size());
    for (const char32_t c : candidate.toUcs4()) {
        const bool kept = QChar::isLetter(c) || QChar::isMark(c)
            || QChar::category(c) == QChar::Number_DecimalDigit || c == U'\'' || c == U'-'
            || c == U'.' || c == U',';
        if (kept)
            spaced += QString::fromUcs4(&c, 1);
        else
            spaced += QLatin1Char(' ');
    }
    QString text = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    const QString edges = QStringLiteral(".,-' ");
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && edges.contains(text.at(begin)))
        ++begin;
    while (end > begin && edges.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString normalizedName(const QString& text)
{
    // Folding as a case-, accent- and width-insensitive comparison under en_US does:
    // full-width and half-width forms become their plain characters (only those: other
    // compatibility forms are left alone), then lower case, then the accents, which
    // canonical decomposition separates into combining marks, are dropped. Recomposing
    // afterwards keeps Hangul syllables and the like whole.
    QString widthFolded;
    widthFolded.reserve(text.size());
    {
        for (const char32_t c : text.toUcs4()) {
            const QChar::Decomposition tag = QChar::decompositionTag(c);
            if (tag == QChar::Wide || tag == QChar::Narrow)
                widthFolded += QChar::decomposition(c);
            else
                widthFolded += QString::fromUcs4(&c, 1);
        }
    }
    const QString decomposed = widthFolded.toLower().normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    {
        for (const char32_t c : decomposed.toUcs4()) {
            const QChar::Category category = QChar::category(c);
            if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
                continue;
            folded += QString::fromUcs4(&c, 1);
        }
    }
    folded = folded.normalized(QString::NormalizationForm_C);

    QString spaced;
    spaced.reserve(folded.size());
    for (char32_t c : folded.toUcs4()) {
        switch (c) {
        case U'0': c = U'o'; break;
        case U'1': c = U'l'; break;
        case U'|': c = U'l'; break;
        case U'5': c = U's'; break;
        case U'8': c = U'b'; break;
        default: break;
        }
        if (QChar::isLetter(c) || QChar::isMark(c))
            spaced += QString::fromUcs4(&c, 1);
        else
            spaced += QLatin1Char(' ');  // , . - _ and every other non-letter
    }
    return spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

} // namespace NameReader

namespace {

constexpr EnumNames<NameMatch::Strength, 2> strengthNames{
    "Strength", {{{NameMatch::Strength::likely, "likely"}, {NameMatch::Strength::possible, "possible"}}}};

} // namespace

QString rawValue(NameMatch::Strength strength)
{
    return strengthNames.name(strength);
}

std::optional<NameMatch::Strength> nameMatchStrengthFromRawValue(const QString& raw)
{
    return strengthNames.parse(raw);
}

namespace NameMatcher {

namespace {

std::size_t editDistance(const std::vector<QString>& a, const std::vector<QString>& b)
{
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

double measure(const QString& a, const QString& b)
{
    const std::vector<QString> x = Text::characters(a);
    const std::vector<QString> y = Text::characters(b);
    const std::size_t longer = std::max(x.size(), y.size());
    if (longer == 0)
        return 1;
    return 1.0 - static_cast<double>(editDistance(x, y)) / static_cast<double>(longer);
}

QString withoutSpaces(QString text)
{
    return text.remove(QLatin1Char(' '));
}

} // namespace

double similarity(const QString& a, const QString& b)
{
    return std::max(measure(a, b), measure(withoutSpaces(a), withoutSpaces(b)));
}

double score(const QString& candidate, const Student& student)
{
    const QString first = NameReader::normalizedName(student.firstName);
    const QString last = NameReader::normalizedName(student.lastName);
    std::vector<std::pair<QString, double>> forms;
    const QLatin1Char space(' ');
    if (!first.isEmpty() && !last.isEmpty()) {
        const QString firstInitial = Text::characters(first).front();
        const QString lastInitial = Text::characters(last).front();
        forms = {{first + space + last, 1.0},        {last + space + first, 1.0},
                 {first + space + lastInitial, 0.9}, {firstInitial + space + last, 0.9},
                 {first, 0.85},                      {last, 0.8}};
    } else if (!first.isEmpty()) {
        forms = {{first, 1.0}};
    } else if (!last.isEmpty()) {
        forms = {{last, 1.0}};
    }
    double best = 0;
    for (const auto& [form, weight] : forms)
        best = std::max(best, weight * similarity(form, candidate));
    return best;
}

namespace {

using Characters = Index::Characters;

// Names compared are normalized: nearly always ASCII letters and spaces, where every code
// unit is a character of its own. Anything else is split by the boundary rules.
template <typename NumberOf>
Characters charactersOf(const QString& text, NumberOf&& numberOf)
{
    Characters result;
    result.reserve(static_cast<std::size_t>(text.size()));
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })
        && !text.contains(QLatin1Char('\r'));
    if (ascii) {
        for (const QChar c : text)
            result.push_back(c.unicode());
        return result;
    }
    for (const QString& character : Text::characters(text)) {
        const QList<uint> points = character.toUcs4();
        result.push_back(points.size() == 1 ? static_cast<char32_t>(points.front()) : numberOf(character));
    }
    return result;
}

// The weighed forms of a student's name, as `score` compares them.
std::vector<std::pair<QString, double>> nameForms(const Student& student)
{
    const QString first = NameReader::normalizedName(student.firstName);
    const QString last = NameReader::normalizedName(student.lastName);
    const QLatin1Char space(' ');
    if (!first.isEmpty() && !last.isEmpty()) {
        const QString firstInitial = Text::characters(first).front();
        const QString lastInitial = Text::characters(last).front();
        return {{first + space + last, 1.0},        {last + space + first, 1.0},
                {first + space + lastInitial, 0.9}, {firstInitial + space + last, 0.9},
                {first, 0.85},                      {last, 0.8}};
    }
    if (!first.isEmpty())
        return {{first, 1.0}};
    if (!last.isEmpty())
        return {{last, 1.0}};
    return {};
}

// The read's texts (the line, then its alternatives, each once), normalized; those
// shorter than 2 characters are no candidates.
std::vector<QString> candidateTexts(const NameRead& read)
{
    std::vector<QString> texts;
    auto add = [&](const QString& text) {
        if (!text.isEmpty() && std::find(texts.begin(), texts.end(), text) == texts.end())
            texts.push_back(text);
    };
    add(read.text);
    for (const QString& alternative : read.alternatives)
        add(alternative);
    std::vector<QString> candidates;
    for (const QString& text : texts) {
        QString normalized = NameReader::normalizedName(text);
        if (Text::characterCount(normalized) >= 2)
            candidates.push_back(std::move(normalized));
    }
    return candidates;
}

// 1 − distance ÷ longer, at most: the edit distance is at least the longer length less
// the characters the two texts have in common, and at least the difference in length.
// A bound below `needed` may be returned without counting the bins. None when a text is
// too long for its counts (a bin past 255): no bound is known then.
std::optional<double> measureBound(const Index::Sequence& a, const Index::Sequence& b, double needed)
{
    const std::size_t shorter = std::min(a.characters.size(), b.characters.size());
    const std::size_t longer = std::max(a.characters.size(), b.characters.size());
    if (longer == 0 || longer > 255)
        return std::nullopt;
    // The lengths alone often settle it, before the bins are counted.
    const double byLength = static_cast<double>(shorter) / static_cast<double>(longer);
    if (byLength < needed)
        return byLength;
    unsigned common = 0;
    for (std::size_t bin = 0; bin < a.counts.size(); ++bin)
        common += std::min(a.counts[bin], b.counts[bin]);
    return static_cast<double>(std::min<std::size_t>(common, shorter)) / static_cast<double>(longer);
}

double measure(const Characters& x, const Characters& y)
{
    const std::size_t longer = std::max(x.size(), y.size());
    if (longer == 0)
        return 1;
    std::vector<std::size_t> previous(y.size() + 1);
    std::vector<std::size_t> current(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return 1.0 - static_cast<double>(previous[y.size()]) / static_cast<double>(longer);
}

double measure(const Index::Sequence& x, const Index::Sequence& y)
{
    return measure(x.characters, y.characters);
}

} // namespace

Index::Sequence::Sequence(Characters text) : characters(std::move(text))
{
    for (const char32_t c : characters) {
        std::uint8_t& count = counts[c & 63];
        if (count < 255)
            ++count;
    }
}

Index::Index(const std::vector<Student>& students)
{
    const auto numberOf = [this](const QString& character) {
        const auto found = m_numbers.constFind(character);
        if (found != m_numbers.constEnd())
            return *found;
        const char32_t number = m_nextNumber++;
        m_numbers.insert(character, number);
        return number;
    };
    m_entries.reserve(students.size());
    for (const Student& student : students) {
        Entry entry{student, student.sortName(), {}};
        for (const auto& [form, weight] : nameForms(student))
            entry.forms.push_back({Sequence(charactersOf(form, numberOf)), Sequence(charactersOf(withoutSpaces(form), numberOf)),
                                   weight});
        m_entries.push_back(std::move(entry));
    }
}

std::optional<char32_t> Index::numberOf(const QString& character) const
{
    const auto found = m_numbers.constFind(character);
    if (found == m_numbers.constEnd())
        return std::nullopt;
    return *found;
}

std::vector<NameMatch> matches(const std::optional<NameRead>& read, const std::vector<Student>& students,
                               int limit)
{
    if (!read || students.empty() || limit <= 0 || candidateTexts(*read).empty())
        return {};
    return matches(read, Index(students), limit);
}

std::vector<NameMatch> matches(const std::optional<NameRead>& read, const Index& index, int limit)
{
    const std::vector<Index::Entry>& entries = index.entries();
    if (!read || entries.empty() || limit <= 0)
        return {};
    // Characters of the read that no student's name has get numbers of their own, past
    // the index's: equal only to themselves.
    QHash<QString, char32_t> unknown;
    const auto numberOf = [&](const QString& character) {
        if (const std::optional<char32_t> known = index.numberOf(character))
            return *known;
        const auto found = unknown.constFind(character);
        if (found != unknown.constEnd())
            return *found;
        const char32_t number = index.firstFreeNumber() + static_cast<char32_t>(unknown.size());
        unknown.insert(character, number);
        return number;
    };
    std::vector<Index::Form> candidates;
    for (const QString& text : candidateTexts(*read))
        candidates.push_back(
            {Index::Sequence(charactersOf(text, numberOf)), Index::Sequence(charactersOf(withoutSpaces(text), numberOf)), 1});
    if (candidates.empty())
        return {};

    // Every student's score, worked out in full only where a bound leaves it a chance to
    // reach the minimum: a school's roster is mostly names that share few letters with the
    // read, and the edit distance is the costly part. A student left at its bound scores
    // below the minimum either way, so is never suggested; and the leader's lead over the
    // runner-up is only asked of a leader above the likely score, which such a runner-up
    // trails by more than the lead needed.
    struct Scored {
        std::size_t entry;
        double score;
    };
    std::vector<Scored> kept;
    double best = 0, second = 0;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        double score = 0;
        for (const Index::Form& form : entries[e].forms)
            for (const Index::Form& candidate : candidates) {
                // What a form would need to score to matter: the minimum, and more than
                // the student's best so far.
                const double needed = std::max(minimumScore, score) / form.weight;
                const std::optional<double> asWritten = measureBound(form.asWritten, candidate.asWritten, needed);
                const std::optional<double> withoutSpaces =
                    measureBound(form.withoutSpaces, candidate.withoutSpaces, needed);
                if (asWritten && withoutSpaces) {
                    const double bound = form.weight * std::max(*asWritten, *withoutSpaces);
                    if (bound < minimumScore || bound <= score)
                        continue;
                }
                score = std::max(score, form.weight
                                            * std::max(measure(form.asWritten, candidate.asWritten),
                                                       measure(form.withoutSpaces, candidate.withoutSpaces)));
            }
        if (score >= best) {
            second = best;
            best = score;
        } else if (score > second) {
            second = score;
        }
        if (score >= minimumScore)
            kept.push_back({e, score});
    }
    std::stable_sort(kept.begin(), kept.end(), [&](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return Text::localizedStandardCompare(entries[a.entry].sortName, entries[b.entry].sortName) < 0;
    });

    // On a page scanned in black and white the recognizer misreads single letters with
    // the confidence it has on gray ("Tam Chan" read "Tam Chen", 0.85), and a misread
    // letter in a short name is worth more than the usual lead: "Tam Chen" led the
    // writer by 0.125. Measured with `ovelle-dev names` (classes of names a letter apart,
    // 1-bit at 200 dpi, thresholds 128 and 116): 4 wrong likely suggestions in 576
    // sheets with the usual lead, none with this one, as on gray. It costs right likely
    // suggestions, which become possible: on classes of unrelated names 2 of 234 at
    // 200 dpi and 3 of 288 at 300 dpi; on the classes of near names most of them. The larger lead still sits below likelyScore -
    // minimumScore, which the bound above relies on.
    static_assert(likelyLead < likelyScore - minimumScore && blackAndWhiteLikelyLead < likelyScore - minimumScore);
    const double lead = read->blackAndWhite ? blackAndWhiteLikelyLead : likelyLead;
    const bool leaderIsLikely = best >= likelyScore && best - second >= lead;
    std::vector<NameMatch> result;
    const std::size_t count = std::min(kept.size(), static_cast<std::size_t>(limit));
    for (std::size_t i = 0; i < count; ++i) {
        const bool likely = i == 0 && leaderIsLikely;
        result.push_back({entries[kept[i].entry].student, kept[i].score,
                          likely ? NameMatch::Strength::likely : NameMatch::Strength::possible});
    }
    return result;
}

} // namespace NameMatcher

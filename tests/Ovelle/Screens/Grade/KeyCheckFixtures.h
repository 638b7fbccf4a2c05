#pragma once

#include "Exam/Exam.h"
#include "Scan/KeyScan.h"

#include <QString>

#include <map>
#include <optional>

// Small scanned keys built by hand: a test of n questions and 4 choices, and a key with
// one read per question whose choices come from a string of letters ("ABCD?": ? is a
// read without a choice), with chosen questions made unclear.
namespace KeyCheckFixtures {

inline Exam exam(int questions, int choices = 4)
{
    return Exam::make(QUuid::createUuid(), QStringLiteral("Quiz"), Date::now(), questions, choices, 4, Paper::letter, 7);
}

// A read of question q, printed at position q, with the letter's choice (none for "?").
inline KeyRead clearRead(int question, QChar letter, int choices = 4)
{
    KeyRead read;
    read.question = question;
    read.position = question;
    read.mark = MarkRead::empty(choices);
    read.mark.flag.reset();
    if (letter != QLatin1Char('?')) {
        const int c = letter.toLatin1() - 'A';
        read.choice = c;
        read.suggestion = c;
        read.mark.choice = c;
        read.mark.fills[static_cast<std::size_t>(c)] = 1.0;
        read.mark.strongest = c;
    }
    return read;
}

// The read turned unclear: no choice, the flag, and `darkest` as the suggestion.
inline KeyRead unclear(KeyRead read, MarkFlag flag, std::optional<int> darkest = std::nullopt)
{
    read.choice.reset();
    read.mark.choice.reset();
    read.mark.flag = flag;
    read.suggestion = darkest;
    return read;
}

// A key of version A read from "key.pdf" page 1: one clear read per letter, then the
// reads in `unclearReads` put in place of theirs.
inline ScannedKey key(const QString& letters, const std::map<int, std::pair<MarkFlag, std::optional<int>>>& unclearReads = {},
                      int choices = 4)
{
    ScannedKey key;
    key.source = QStringLiteral("key.pdf");
    key.sourcePages = {1};
    for (int q = 0; q < letters.size(); ++q)
        key.answers.push_back(clearRead(q, letters.at(q), choices));
    for (const auto& [q, flag] : unclearReads)
        key.answers[static_cast<std::size_t>(q)] = unclear(key.answers[static_cast<std::size_t>(q)], flag.first, flag.second);
    return key;
}

} // namespace KeyCheckFixtures

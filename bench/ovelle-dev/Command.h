#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

// The harness's commands register themselves by name: each command lives in its own
// file with a static `Command::Registration`, so adding one touches no shared file.
namespace Command {

using Run = std::function<int(const QStringList& arguments)>;

struct Entry {
    QString usage;
    Run run;
};

std::map<QString, Entry>& registry();

struct Registration {
    Registration(const QString& name, const QString& usage, Run run);
};

// Small argument reader: flags ("--name value" or "--flag") and positionals, in order.
class Arguments {
public:
    explicit Arguments(const QStringList& arguments);
    bool flag(const QString& name);                        // "--name" present (consumed)
    std::optional<QString> value(const QString& name);     // "--name value" (consumed)
    QString value(const QString& name, const QString& fallback);
    std::optional<long long> integer(const QString& name); // fails the run on non-numbers
    QStringList positionals() const;                       // what is left, in order
    QStringList unknownFlags() const;                      // leftover "--x" tokens
    bool failed() const { return m_failed; }
    QString error() const { return m_error; }

private:
    QStringList m_items;
    bool m_failed = false;
    QString m_error;
};

// Writes bytes to a file, or prints why not. Returns success.
bool writeFile(const QString& path, const QByteArray& bytes);
// Reads a whole file, or prints why not.
std::optional<QByteArray> readFile(const QString& path);

// "1 sheet", "3 sheets": a count and its noun, plural unless the count is 1.
QString plural(qsizetype count, const QString& noun);

// This process's resident memory now, in megabytes (0 where /proc has none).
double residentMegabytes();

// Prints to stdout / stderr (UTF-8, newline added).
void out(const QString& line);
void err(const QString& line);

} // namespace Command

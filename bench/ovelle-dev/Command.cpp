/*
 * Keeps the table of commands that static registrations fill as the program starts, and gives
 * those commands their argument parsing, file access and console output. An Arguments object works
 * on its own copy of the list: each option is taken out when it is asked for, and what remains is
 * sorted into positionals and unknown flags. A command therefore asks for its options first, and
 * for leftovers and failed() afterwards.
 */
#include "Command.h"

#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <unistd.h>

namespace Command {

std::map<QString, Entry>& registry()
{
    // Made on first use, so a Registration in another source file can reach it during static
    // initialization, in whatever order the files are initialized.
    static std::map<QString, Entry> commands;
    return commands;
}

Registration::Registration(const QString& name, const QString& usage, Run run)
{
    registry()[name] = Entry{usage, std::move(run)};
}

Arguments::Arguments(const QStringList& arguments)
    : m_items(arguments)
{
}

bool Arguments::flag(const QString& name)
{
    const int i = m_items.indexOf(name);
    if (i < 0)
        return false;
    // Takes out the first match only; a repeated flag stays and shows up in unknownFlags().
    m_items.removeAt(i);
    return true;
}

std::optional<QString> Arguments::value(const QString& name)
{
    const int i = m_items.indexOf(name);
    if (i < 0)
        return std::nullopt;
    if (i + 1 >= m_items.size()) {
        // The caller gets the same empty result as for an absent option, so only failed() tells
        // the two apart.
        m_failed = true;
        m_error = name + " needs a value";
        m_items.removeAt(i);
        return std::nullopt;
    }
    // The next token is taken as it stands, dashes or not: "--title --seed 5" gives the title
    // "--seed" and leaves 5 as a positional.
    QString v = m_items.at(i + 1);
    m_items.remove(i, 2);
    return v;
}

QString Arguments::value(const QString& name, const QString& fallback)
{
    return value(name).value_or(fallback);
}

std::optional<long long> Arguments::integer(const QString& name)
{
    const auto text = value(name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const long long v = text->toLongLong(&ok);
    if (!ok) {
        m_failed = true;
        m_error = name + " needs a whole number, not \"" + *text + "\"";
        return std::nullopt;
    }
    return v;
}

QStringList Arguments::positionals() const
{
    QStringList result;
    for (const QString& item : m_items)
        if (!item.startsWith(QLatin1String("--")))
            result << item;
    return result;
}

QStringList Arguments::unknownFlags() const
{
    QStringList result;
    for (const QString& item : m_items)
        if (item.startsWith(QLatin1String("--")))
            result << item;
    return result;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier file as it
    // was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        err(QStringLiteral("Couldn't write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("Couldn't read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return file.readAll();
}

QString plural(qsizetype count, const QString& noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    // The second field counts resident pages: 25600 pages of 4096 bytes give 104.9 MB.
    return fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

void err(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

} // namespace Command

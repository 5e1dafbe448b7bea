// Writes the arguments after the first to the file that the first names:
// their number on a line, then each one followed by a NUL. The record is
// written under a second name and renamed, so a reader sees all or nothing.
// Stands in for the viewer and for a started installer.

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const QString record = args.at(1);
    QFile file(record + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly))
        return 3;
    file.write(QByteArray::number(args.size() - 2) + '\n');
    for (qsizetype i = 2; i < args.size(); ++i)
        file.write(args.at(i).toUtf8() + '\0');
    file.close();
    QFile::remove(record);
    return file.rename(record) ? 0 : 4;
}

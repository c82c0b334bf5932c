// What a file panel or a question of the window asks, and the real dialog that answers it.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

/// What a file panel or a question asks; answered by a real dialog or by a test's seam.
struct PanelRequest
{
    /// Shows the real dialog, modal to `parent`; the answer as below.
    QString ask(QWidget* parent) const;
    /// The open panel's filter: what it lists ("Audio files", "and CUE sheets" when "cue" is
    /// among the types) and its patterns; empty without types.
    QString openFilter() const;

    enum Kind
    {
        OpenFile,         ///< choose one existing file (types: extensions without dot)
        ChooseFolder,     ///< choose (or create) one folder
        SaveFile,         ///< choose a file name to write (types: the extensions it may end in,
                          ///< types[0] the one a name without them gets)
        ReplaceQuestion   ///< "Replace" / "Cancel" (the default button)
    };
    Kind kind = OpenFile;
    QString title;        ///< message shown in the panel
    QString detail;       ///< ReplaceQuestion: the line under the message (which files)
    QString directory;    ///< starting folder
    QString fileName;     ///< proposed name
    QString prompt;       ///< title of the accepting button; empty: the dialog's own
    QStringList types;
};
/// Answer: the chosen path (empty = cancelled); for ReplaceQuestion "Replace" or empty.
typedef std::function<QString(const PanelRequest&)> PanelSeam;

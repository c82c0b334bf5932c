// A document's undo and redo histories of fragment-list snapshots.
#pragma once

#include <string>
#include <vector>

#include "base/AudioFragment.h"
#include "kernel/document/UndoCommand.h"

class AudioFile;
class IFormatController;

/// Owned by its document (made by its constructor, deleted by its destructor). The commands
/// keep controllers in use: a controller that neither the document nor either history still
/// refers to is given back to the controller manager when the last command using it leaves
/// the history. Times are ms of document time. Main thread only.
class UndoManager
{
public:
    /// The most commands the undo history holds.
    static const size_t kMaxUndo = 20;

    explicit UndoManager(AudioFile* file);
    /// Clears the undo history, then the redo history.
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    /// Records a command (empties the redo history, drops the oldest beyond 20); the
    /// caller's command receives its GroupID.
    void AddUndo(UndoCommand& command);
    /// Commands recorded between these two form one undo group.
    void StartGlueUndo();
    void EndGlueUndo();

    /// Carries out the newest group; the cursor position it gives, or -1.
    int Undo();
    int Redo();
    bool HasUndo() const { return !m_UndoStack.empty(); }
    bool HasRedo() const { return !m_RedoStack.empty(); }
    std::wstring GetUndoDescription() const;
    std::wstring GetRedoDescription() const;
    size_t GetUndoCount() const { return m_UndoStack.size(); }
    size_t GetRedoCount() const { return m_RedoStack.size(); }

    /// Empty a history, oldest first, closing the controllers only the removed commands used.
    void ClearUndoStack();
    void ClearRedoStack();

    /// True when a command of either history refers to the controller.
    bool UsesCtrlr(const IFormatController* ctrlr) const;

    int ProcessUndoCommand(UndoCommand& command);
    int ProcessRedoCommand(UndoCommand& command);
    void RemoveCommand(UndoCommand& command);
    void RemoveRemovePasteCommand(UndoCommand& command);
    int ProcessRemovePasteFragmetUndo(UndoCommand& command);
    int ProcessRemovePasteFragmetRedo(UndoCommand& command);
    /// Document time at which `restored` stops differing from `current`.
    static int CalculateCursorPos(const std::vector<AudioFragment>& current,
                                  const std::vector<AudioFragment>& restored);
    /// Closes (once each) the controllers of `fragments` that neither the document nor a
    /// command of either history uses; the vector is consumed.
    void CloseUnUsedCtlrs(std::vector<AudioFragment>& fragments);

private:
    /// Puts the command's snapshot into the document and the replaced list on `other`.
    int Restore(UndoCommand& command, std::vector<UndoCommand>& other);
    void ClearStack(std::vector<UndoCommand>& stack);

    AudioFile* m_pAudioFile;
    std::vector<UndoCommand> m_UndoStack;  ///< newest last
    std::vector<UndoCommand> m_RedoStack;  ///< newest last
    int m_nGroupID;
    bool m_bGlue;
};

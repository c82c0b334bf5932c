// Keeps the split field's "hh:mm:ss" text at eight characters and edits it in overwrite mode.
#pragma once

#include <QString>

/// A stateless rule; the field that uses it keeps the text and selection before each edit.
class TimeFormatter
{
public:
    /// An edit turned `original` (selection at origLocation, origLength) into `proposed`
    /// (caret at proposedLocation). Answers true when the proposal is taken as it is (only a
    /// null proposal); false otherwise. On false, `result` holds the text to show instead
    /// and `resultLocation` the caret, or `result` is null when the edit is simply refused.
    /// Positions and lengths are in UTF-16 units.
    bool isPartialStringValid(const QString& proposed, int proposedLocation,
                              const QString& original, int origLocation, int origLength,
                              QString& result, int& resultLocation) const;
};

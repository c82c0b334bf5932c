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
    /// One digit typed overwrites one digit (the one after a colon when typed just before
    /// it); a typed colon changes no digit, it moves the caret past the next colon; several at once (a paste) are taken only
    /// as a whole "hh:mm:ss" time (minutes and seconds below 60), which replaces the text
    /// with the caret at its end, and are refused otherwise.
    /// Positions and lengths are in UTF-16 units.
    bool isPartialStringValid(const QString& proposed, int proposedLocation,
                              const QString& original, int origLocation, int origLength,
                              QString& result, int& resultLocation) const;
};

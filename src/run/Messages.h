#pragma once

#include <QCoreApplication>
#include <QString>

// Every sentence the user can read in a message box, in one place, ready for translation.
namespace Tolvane::Messages {

// One fixed sentence: its source text, translated when it is shown.
struct Sentence
{
    const char* source;
    QString text() const { return QCoreApplication::translate("Tolvane", source); }
};

inline constexpr Sentence EncoderStartFailed{QT_TRANSLATE_NOOP("Tolvane", "The encoder could not be started.")};
inline constexpr Sentence DecoderStartFailed{QT_TRANSLATE_NOOP("Tolvane", "The decoder could not be started.")};
inline constexpr Sentence BatchWriteFailed{QT_TRANSLATE_NOOP("Tolvane", "The batch file could not be written.")};
inline constexpr Sentence BatchNameUnfit{
    QT_TRANSLATE_NOOP("Tolvane", "This file name cannot be written into a batch file.")};
inline constexpr Sentence SettingsReadFailed{QT_TRANSLATE_NOOP("Tolvane", "The settings could not be read.")};
inline constexpr Sentence SettingsIncomplete{
    QT_TRANSLATE_NOOP("Tolvane", "The settings are incomplete. Delete tolvane.ini to run the setup again.")};
inline constexpr Sentence SettingsOtherUsersFile{
    QT_TRANSLATE_NOOP("Tolvane", "The settings were not used, because tolvane.ini belongs to another user.")};
inline constexpr Sentence SettingsWritableByAll{
    QT_TRANSLATE_NOOP("Tolvane", "The settings were not used, because every user may change tolvane.ini.")};
// For the menu launcher (tolvane --no-home), which has no other way to reach a menu user.
inline constexpr Sentence NoHomeFolder{QT_TRANSLATE_NOOP(
    "Tolvane", "Tolvane could not start, because it found no home folder where it can keep its settings.")};
inline constexpr Sentence SettingsWriteFailed{QT_TRANSLATE_NOOP("Tolvane", "The settings could not be saved.")};

// The setup window's checks, one per empty field.
inline constexpr Sentence EncoderPathMissing{QT_TRANSLATE_NOOP("Tolvane", "You must select a path to l3enc.exe!")};
inline constexpr Sentence DecoderPathMissing{QT_TRANSLATE_NOOP("Tolvane", "You must select a path to l3dec.exe!")};
inline constexpr Sentence NameMissing{QT_TRANSLATE_NOOP("Tolvane", "You must enter your name!")};
inline constexpr Sentence EmailMissing{QT_TRANSLATE_NOOP("Tolvane", "You must enter an email address!")};

inline constexpr Sentence InputOpenFailed{QT_TRANSLATE_NOOP("Tolvane", "The input file could not be opened.")};
inline constexpr Sentence OutputCreateFailed{QT_TRANSLATE_NOOP("Tolvane", "The output file could not be created.")};
// %1: why, as the system says it ("No space left on device").
inline constexpr Sentence InputOpenFailedBecause{
    QT_TRANSLATE_NOOP("Tolvane", "The input file could not be opened: %1.")};
inline constexpr Sentence OutputCreateFailedBecause{
    QT_TRANSLATE_NOOP("Tolvane", "The output file could not be created: %1.")};
inline constexpr Sentence OutputIsInput{
    QT_TRANSLATE_NOOP("Tolvane", "The output file is the input file. Choose another name for the output.")};
inline constexpr Sentence OutputIsFolder{
    QT_TRANSLATE_NOOP("Tolvane", "The output is a folder. Choose a file name for the output.")};

// Files dropped onto the main window or named on the command line.
inline constexpr Sentence FileRefused{QT_TRANSLATE_NOOP(
    "Tolvane", "%1 cannot be used: Tolvane encodes .wav, .aif, .au and .raw files, and decodes .mp3 files.")};
inline constexpr Sentence StartEach{QT_TRANSLATE_NOOP("Tolvane", "Start one job for each of these %1 files?\n\n%2")};
inline constexpr Sentence AndMore{QT_TRANSLATE_NOOP("Tolvane", "and %1 more")};
inline constexpr Sentence ReplaceOutput{QT_TRANSLATE_NOOP("Tolvane", "%1 already exists. Replace it?")};
inline constexpr Sentence OutputTwice{
    QT_TRANSLATE_NOOP("Tolvane", "%1 is made from another of these files already, so %2 was left out.")};
// On standard error, for a command line that names something else than a file.
inline constexpr Sentence NotAFile{QT_TRANSLATE_NOOP("Tolvane", "tolvane: %1 is not a file")};

// The status bar: what runs, and how each run ended. %1 and on are filled in.
inline constexpr Sentence EncodingProgress{QT_TRANSLATE_NOOP("Tolvane", "Encoding %1: %2 %")};
inline constexpr Sentence DecodingProgress{QT_TRANSLATE_NOOP("Tolvane", "Decoding %1: %2 %")};
inline constexpr Sentence EncodingFor{QT_TRANSLATE_NOOP("Tolvane", "Encoding %1: running for %2")};
inline constexpr Sentence DecodingFor{QT_TRANSLATE_NOOP("Tolvane", "Decoding %1: running for %2")};
inline constexpr Sentence JobsRunning{QT_TRANSLATE_NOOP("Tolvane", "%1 (%2 jobs running)")};
inline constexpr Sentence OutputReady{QT_TRANSLATE_NOOP("Tolvane", "%1 is ready.")};
inline constexpr Sentence EncoderStoppedBecause{QT_TRANSLATE_NOOP("Tolvane", "The encoder stopped: %1 (exit %2)")};
inline constexpr Sentence DecoderStoppedBecause{QT_TRANSLATE_NOOP("Tolvane", "The decoder stopped: %1 (exit %2)")};
inline constexpr Sentence EncoderStopped{QT_TRANSLATE_NOOP("Tolvane", "The encoder stopped (exit %1).")};
inline constexpr Sentence DecoderStopped{QT_TRANSLATE_NOOP("Tolvane", "The decoder stopped (exit %1).")};
inline constexpr Sentence EncoderKilled{QT_TRANSLATE_NOOP("Tolvane", "The encoder was stopped by signal %1.")};
inline constexpr Sentence DecoderKilled{QT_TRANSLATE_NOOP("Tolvane", "The decoder was stopped by signal %1.")};
inline constexpr Sentence OutputNotPlaced{
    QT_TRANSLATE_NOOP("Tolvane", "%1 could not be put in place, so the result was discarded: %2")};
// A job reaped by another (Tolvane started with SIGCHLD ignored): it has ended, but how is not known.
inline constexpr Sentence EncoderEndUnknown{
    QT_TRANSLATE_NOOP("Tolvane", "The encoder has ended, with an unknown status.")};
inline constexpr Sentence DecoderEndUnknown{
    QT_TRANSLATE_NOOP("Tolvane", "The decoder has ended, with an unknown status.")};
// The same, where its standard output was staged: an unknown end is no success.
inline constexpr Sentence EncoderEndUnknownNotPlaced{
    QT_TRANSLATE_NOOP("Tolvane", "The encoder has ended, with an unknown status, so %1 was not put in place.")};
inline constexpr Sentence DecoderEndUnknownNotPlaced{
    QT_TRANSLATE_NOOP("Tolvane", "The decoder has ended, with an unknown status, so %1 was not put in place.")};
// The same, where the output's folder is not the input's: %2 is that folder.
inline constexpr Sentence OutputReadyIn{QT_TRANSLATE_NOOP("Tolvane", "%1 is ready in %2.")};
inline constexpr Sentence OutputNotPlacedIn{
    QT_TRANSLATE_NOOP("Tolvane", "%1 could not be put in place in %2, so the result was discarded: %3")};
// A job the user stopped. "Not made" is said only where no file has the name, or the tool is one of ours,
// which never leave one; of another tool, Tolvane cannot know what it left.
inline constexpr Sentence Stopping{QT_TRANSLATE_NOOP("Tolvane", "Stopping %1…")};
inline constexpr Sentence StoppedNotMade{QT_TRANSLATE_NOOP("Tolvane", "Stopped: %1 was not made.")};
inline constexpr Sentence StoppedNotMadeIn{QT_TRANSLATE_NOOP("Tolvane", "Stopped: %1 was not made in %2.")};
inline constexpr Sentence StoppedMaybePart{
    QT_TRANSLATE_NOOP("Tolvane", "Stopped: %1 is there, but the tool may not have finished it.")};
inline constexpr Sentence StoppedMaybePartIn{
    QT_TRANSLATE_NOOP("Tolvane", "Stopped: %1 is there in %2, but the tool may not have finished it.")};
// The title of a desktop notification.
inline constexpr Sentence EncoderFinished{QT_TRANSLATE_NOOP("Tolvane", "Encoder finished")};
inline constexpr Sentence DecoderFinished{QT_TRANSLATE_NOOP("Tolvane", "Decoder finished")};
inline constexpr Sentence EncoderFailed{QT_TRANSLATE_NOOP("Tolvane", "Encoder failed")};
inline constexpr Sentence DecoderFailed{QT_TRANSLATE_NOOP("Tolvane", "Decoder failed")};
// A desktop notification's button, where the desktop offers buttons.
inline constexpr Sentence ShowInFolder{QT_TRANSLATE_NOOP("Tolvane", "Show in folder")};

// The jobs window.
inline constexpr Sentence JobsTitle{QT_TRANSLATE_NOOP("Tolvane", "Tolvane Jobs")};
inline constexpr Sentence NoJobsYet{QT_TRANSLATE_NOOP("Tolvane", "No job has run yet.")};
inline constexpr Sentence CommandLineCaption{QT_TRANSLATE_NOOP("Tolvane", "Command line:")};
inline constexpr Sentence OutputCaption{QT_TRANSLATE_NOOP("Tolvane", "What the tool printed last:")};
inline constexpr Sentence StopButton{QT_TRANSLATE_NOOP("Tolvane", "&Stop")};
inline constexpr Sentence CloseButton{QT_TRANSLATE_NOOP("Tolvane", "&Close")};
// Names for assistive tools and tooltips of the status bar and the jobs window.
inline constexpr Sentence StopTheJob{QT_TRANSLATE_NOOP("Tolvane", "Stop the job")};
inline constexpr Sentence StopNamedJob{QT_TRANSLATE_NOOP("Tolvane", "Stop the job: %1")};
inline constexpr Sentence ShowJobs{QT_TRANSLATE_NOOP("Tolvane", "Show every job (Ctrl+J)")};
inline constexpr Sentence JobProgress{QT_TRANSLATE_NOOP("Tolvane", "Progress of the job")};
inline constexpr Sentence JobList{QT_TRANSLATE_NOOP("Tolvane", "Every job of this run")};
inline constexpr Sentence JobOutcome{QT_TRANSLATE_NOOP("Tolvane", "How the job ended")};

} // namespace Tolvane::Messages

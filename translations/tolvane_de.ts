<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Tolvane</name>
    <message>
        <source>The encoder could not be started.</source>
        <translation>Der Encoder konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>The decoder could not be started.</source>
        <translation>Der Decoder konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>The batch file could not be written.</source>
        <translation>Die Batch-Datei konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>This file name cannot be written into a batch file.</source>
        <translation>Dieser Dateiname kann nicht in eine Batch-Datei geschrieben werden.</translation>
    </message>
    <message>
        <source>The settings could not be read.</source>
        <translation>Die Einstellungen konnten nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The settings are incomplete. Delete tolvane.ini to run the setup again.</source>
        <translation>Die Einstellungen sind unvollständig. Löschen Sie tolvane.ini, um die Einrichtung erneut zu starten.</translation>
    </message>
    <message>
        <source>The settings were not used, because tolvane.ini belongs to another user.</source>
        <translation>Die Einstellungen wurden nicht verwendet, weil tolvane.ini einem anderen Benutzer gehört.</translation>
    </message>
    <message>
        <source>The settings were not used, because every user may change tolvane.ini.</source>
        <translation>Die Einstellungen wurden nicht verwendet, weil jeder Benutzer tolvane.ini ändern darf.</translation>
    </message>
    <message>
        <source>Tolvane could not start, because it found no home folder where it can keep its settings.</source>
        <translation>Tolvane konnte nicht starten, weil es keinen persönlichen Ordner gefunden hat, in dem es seine Einstellungen ablegen kann.</translation>
    </message>
    <message>
        <source>The settings could not be saved.</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>You must select a path to l3enc.exe!</source>
        <translation>Sie müssen einen Pfad zu l3enc.exe auswählen!</translation>
    </message>
    <message>
        <source>You must select a path to l3dec.exe!</source>
        <translation>Sie müssen einen Pfad zu l3dec.exe auswählen!</translation>
    </message>
    <message>
        <source>You must enter your name!</source>
        <translation>Sie müssen Ihren Namen eingeben!</translation>
    </message>
    <message>
        <source>You must enter an email address!</source>
        <translation>Sie müssen eine E-Mail-Adresse eingeben!</translation>
    </message>
    <message>
        <source>The input file could not be opened.</source>
        <translation>Die Eingabedatei konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>The output file could not be created.</source>
        <translation>Die Ausgabedatei konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Encoding %1: %2 %</source>
        <translation>%1 wird kodiert: %2 %</translation>
    </message>
    <message>
        <source>Decoding %1: %2 %</source>
        <translation>%1 wird dekodiert: %2 %</translation>
    </message>
    <message>
        <source>Encoding %1: running for %2</source>
        <translation>%1 wird kodiert: läuft seit %2</translation>
    </message>
    <message>
        <source>Decoding %1: running for %2</source>
        <translation>%1 wird dekodiert: läuft seit %2</translation>
    </message>
    <message>
        <source>%1 (%2 jobs running)</source>
        <translation>%1 (%2 Aufträge laufen)</translation>
    </message>
    <message>
        <source>%1 is ready.</source>
        <translation>%1 ist fertig.</translation>
    </message>
    <message>
        <source>The encoder stopped: %1 (exit %2)</source>
        <translation>Der Encoder hat abgebrochen: %1 (Exit-Status %2)</translation>
    </message>
    <message>
        <source>The decoder stopped: %1 (exit %2)</source>
        <translation>Der Decoder hat abgebrochen: %1 (Exit-Status %2)</translation>
    </message>
    <message>
        <source>The encoder stopped (exit %1).</source>
        <translation>Der Encoder hat abgebrochen (Exit-Status %1).</translation>
    </message>
    <message>
        <source>The decoder stopped (exit %1).</source>
        <translation>Der Decoder hat abgebrochen (Exit-Status %1).</translation>
    </message>
    <message>
        <source>The encoder was stopped by signal %1.</source>
        <translation>Der Encoder wurde durch Signal %1 beendet.</translation>
    </message>
    <message>
        <source>The decoder was stopped by signal %1.</source>
        <translation>Der Decoder wurde durch Signal %1 beendet.</translation>
    </message>
    <message>
        <source>Encoder finished</source>
        <translation>Encoder fertig</translation>
    </message>
    <message>
        <source>Decoder finished</source>
        <translation>Decoder fertig</translation>
    </message>
    <message>
        <source>Encoder failed</source>
        <translation>Encoder fehlgeschlagen</translation>
    </message>
    <message>
        <source>Decoder failed</source>
        <translation>Decoder fehlgeschlagen</translation>
    </message>
    <message>
        <source>Encoder: show the Encoder panel</source>
        <translation>Encoder: Encoder-Bereich zeigen</translation>
    </message>
    <message>
        <source>Decoder: show the Decoder panel</source>
        <translation>Decoder: Decoder-Bereich zeigen</translation>
    </message>
    <message>
        <source>About Tolvane</source>
        <translation>About: Über Tolvane</translation>
    </message>
    <message>
        <source>Exit Tolvane</source>
        <translation>Exit: Tolvane beenden</translation>
    </message>
    <message>
        <source>Tolvane picture</source>
        <translation>Tolvane-Bild</translation>
    </message>
    <message>
        <source>Encoder panel</source>
        <translation>Encoder-Bereich</translation>
    </message>
    <message>
        <source>Decoder panel</source>
        <translation>Decoder-Bereich</translation>
    </message>
    <message>
        <source>WAV input file</source>
        <translation>WAV-Eingabedatei</translation>
    </message>
    <message>
        <source>Choose the WAV input file</source>
        <translation>WAV-Eingabedatei auswählen</translation>
    </message>
    <message>
        <source>Encoder batch input</source>
        <translation>Eingabe für die Batch-Datei des Encoders</translation>
    </message>
    <message>
        <source>-br: total bitrate, 8000 to 256000</source>
        <translation>-br: Gesamtbitrate, 8000 bis 256000</translation>
    </message>
    <message>
        <source>Total bitrate in bit/s</source>
        <translation>Gesamtbitrate in bit/s</translation>
    </message>
    <message>
        <source>-dm: down-mix stereo to mono</source>
        <translation>-dm: Stereo zu Mono heruntermischen</translation>
    </message>
    <message>
        <source>-hq: high quality, reduced speed</source>
        <translation>-hq: hohe Qualität, geringere Geschwindigkeit</translation>
    </message>
    <message>
        <source>-crc: enable MPEG 1/2 CRC checking</source>
        <translation>-crc: CRC-Prüfung für MPEG 1/2 einschalten</translation>
    </message>
    <message>
        <source>-sr: sample rate of the WAV input file</source>
        <translation>-sr: Abtastrate der WAV-Eingabedatei</translation>
    </message>
    <message>
        <source>Sample rate in Hz</source>
        <translation>Abtastrate in Hz</translation>
    </message>
    <message>
        <source>-tfs: swap the byte order of a headerless input file</source>
        <translation>-tfs: Bytereihenfolge einer Eingabedatei ohne Header tauschen</translation>
    </message>
    <message>
        <source>-tfc: channels of a headerless input file</source>
        <translation>-tfc: Kanäle einer Eingabedatei ohne Header</translation>
    </message>
    <message>
        <source>Number of channels</source>
        <translation>Anzahl der Kanäle</translation>
    </message>
    <message>
        <source>Encode It: choose the MP3 output file and encode</source>
        <translation>Encode It: MP3-Ausgabedatei wählen und kodieren</translation>
    </message>
    <message>
        <source>Make Bat: write the encoder&apos;s command into a batch file</source>
        <translation>Make Bat: Befehl des Encoders in eine Batch-Datei schreiben</translation>
    </message>
    <message>
        <source>MP3 input file</source>
        <translation>MP3-Eingabedatei</translation>
    </message>
    <message>
        <source>Choose the MP3 input file</source>
        <translation>MP3-Eingabedatei auswählen</translation>
    </message>
    <message>
        <source>Decoder batch input</source>
        <translation>Eingabe für die Batch-Datei des Decoders</translation>
    </message>
    <message>
        <source>-fb: begin decoding with frame</source>
        <translation>-fb: Dekodieren mit diesem Frame beginnen</translation>
    </message>
    <message>
        <source>First frame to decode</source>
        <translation>Erster zu dekodierender Frame</translation>
    </message>
    <message>
        <source>-fn: decode this many frames</source>
        <translation>-fn: so viele Frames dekodieren</translation>
    </message>
    <message>
        <source>Number of frames to decode</source>
        <translation>Anzahl der zu dekodierenden Frames</translation>
    </message>
    <message>
        <source>-sa: search again after loss of synchronization</source>
        <translation>-sa: nach Verlust der Synchronisation erneut suchen</translation>
    </message>
    <message>
        <source>-ff: search for a free-format bitstream</source>
        <translation>-ff: nach einem Free-Format-Bitstrom suchen</translation>
    </message>
    <message>
        <source>-snd: write a SND header</source>
        <translation>-snd: SND-Header schreiben</translation>
    </message>
    <message>
        <source>-wav: write a WAV header</source>
        <translation>-wav: WAV-Header schreiben</translation>
    </message>
    <message>
        <source>-aif: write an AIFF header</source>
        <translation>-aif: AIFF-Header schreiben</translation>
    </message>
    <message>
        <source>-aic: write an AIFC header</source>
        <translation>-aic: AIFC-Header schreiben</translation>
    </message>
    <message>
        <source>-h24: write 24-bit hex output</source>
        <translation>-h24: 24-Bit-Hex-Ausgabe schreiben</translation>
    </message>
    <message>
        <source>-ign: ignore error messages</source>
        <translation>-ign: Fehlermeldungen ignorieren</translation>
    </message>
    <message>
        <source>-sti: read the input from standard input</source>
        <translation>-sti: Eingabe von der Standardeingabe lesen</translation>
    </message>
    <message>
        <source>-sto: write the output to standard output</source>
        <translation>-sto: Ausgabe auf die Standardausgabe schreiben</translation>
    </message>
    <message>
        <source>Decode It: choose the output file and decode</source>
        <translation>Decode It: Ausgabedatei wählen und dekodieren</translation>
    </message>
    <message>
        <source>Make Bat: write the decoder&apos;s command into a batch file</source>
        <translation>Make Bat: Befehl des Decoders in eine Batch-Datei schreiben</translation>
    </message>
    <message>
        <source>Back to Tolvane</source>
        <translation>Back to Tolvane: zurück zum Hauptfenster</translation>
    </message>
    <message>
        <source>Choose the encoder program, l3enc.exe</source>
        <translation>Encoder-Programm l3enc.exe auswählen</translation>
    </message>
    <message>
        <source>Encoder program, l3enc.exe</source>
        <translation>Encoder-Programm l3enc.exe</translation>
    </message>
    <message>
        <source>Choose the decoder program, l3dec.exe</source>
        <translation>Decoder-Programm l3dec.exe auswählen</translation>
    </message>
    <message>
        <source>Decoder program, l3dec.exe</source>
        <translation>Decoder-Programm l3dec.exe</translation>
    </message>
    <message>
        <source>Your name</source>
        <translation>Ihr Name</translation>
    </message>
    <message>
        <source>Your e-mail address</source>
        <translation>Ihre E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Save Settings</source>
        <translation>Save Settings: Einstellungen speichern</translation>
    </message>
    <message>
        <source>Close Without Saving</source>
        <translation>Close Without Saving: ohne Speichern schließen</translation>
    </message>
    <message>
        <source>%1 cannot be used: Tolvane encodes .wav, .aif, .au and .raw files, and decodes .mp3 files.</source>
        <translation>%1 kann nicht verwendet werden: Tolvane kodiert .wav-, .aif-, .au- und .raw-Dateien und dekodiert .mp3-Dateien.</translation>
    </message>
    <message>
        <source>Start one job for each of these %1 files?

%2</source>
        <translation>Für jede dieser %1 Dateien einen eigenen Auftrag starten?

%2</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>und %1 weitere</translation>
    </message>
    <message>
        <source>%1 already exists. Replace it?</source>
        <translation>%1 gibt es schon. Ersetzen?</translation>
    </message>
    <message>
        <source>%1 is made from another of these files already, so %2 was left out.</source>
        <translation>%1 entsteht schon aus einer anderen dieser Dateien, darum wurde %2 ausgelassen.</translation>
    </message>
    <message>
        <source>tolvane: %1 is not a file</source>
        <translation>tolvane: %1 ist keine Datei</translation>
    </message>
    <message>
        <source>The input file could not be opened: %1.</source>
        <translation>Die Eingabedatei konnte nicht geöffnet werden: %1.</translation>
    </message>
    <message>
        <source>The output file could not be created: %1.</source>
        <translation>Die Ausgabedatei konnte nicht angelegt werden: %1.</translation>
    </message>
    <message>
        <source>The output file is the input file. Choose another name for the output.</source>
        <translation>Die Ausgabedatei ist die Eingabedatei. Wählen Sie einen anderen Namen für die Ausgabe.</translation>
    </message>
    <message>
        <source>The output is a folder. Choose a file name for the output.</source>
        <translation>Die Ausgabe ist ein Ordner. Wählen Sie einen Dateinamen für die Ausgabe.</translation>
    </message>
    <message>
        <source>%1 could not be put in place, so the result was discarded: %2</source>
        <translation>%1 konnte nicht an seinen Platz gebracht werden, darum wurde das Ergebnis verworfen: %2</translation>
    </message>
    <message>
        <source>The encoder has ended, with an unknown status.</source>
        <translation>Der Encoder hat sich beendet, mit unbekanntem Status.</translation>
    </message>
    <message>
        <source>The decoder has ended, with an unknown status.</source>
        <translation>Der Decoder hat sich beendet, mit unbekanntem Status.</translation>
    </message>
    <message>
        <source>The encoder has ended, with an unknown status, so %1 was not put in place.</source>
        <translation>Der Encoder hat sich beendet, mit unbekanntem Status, darum wurde %1 nicht an seinen Platz gebracht.</translation>
    </message>
    <message>
        <source>The decoder has ended, with an unknown status, so %1 was not put in place.</source>
        <translation>Der Decoder hat sich beendet, mit unbekanntem Status, darum wurde %1 nicht an seinen Platz gebracht.</translation>
    </message>
    <message>
        <source>%1 is ready in %2.</source>
        <translation>%1 ist in %2 fertig.</translation>
    </message>
    <message>
        <source>%1 could not be put in place in %2, so the result was discarded: %3</source>
        <translation>%1 konnte in %2 nicht an seinen Platz gebracht werden, darum wurde das Ergebnis verworfen: %3</translation>
    </message>
    <message>
        <source>Stopping %1…</source>
        <translation>%1 wird angehalten …</translation>
    </message>
    <message>
        <source>Stopped: %1 was not made.</source>
        <translation>Angehalten: %1 wurde nicht erstellt.</translation>
    </message>
    <message>
        <source>Stopped: %1 was not made in %2.</source>
        <translation>Angehalten: %1 wurde in %2 nicht erstellt.</translation>
    </message>
    <message>
        <source>Stopped: %1 is there, but the tool may not have finished it.</source>
        <translation>Angehalten: %1 ist vorhanden, aber das Programm hat die Datei vielleicht nicht fertig geschrieben.</translation>
    </message>
    <message>
        <source>Stopped: %1 is there in %2, but the tool may not have finished it.</source>
        <translation>Angehalten: %1 ist in %2 vorhanden, aber das Programm hat die Datei vielleicht nicht fertig geschrieben.</translation>
    </message>
    <message>
        <source>Tolvane Jobs</source>
        <translation>Tolvane-Aufträge</translation>
    </message>
    <message>
        <source>No job has run yet.</source>
        <translation>Bisher ist kein Auftrag gelaufen.</translation>
    </message>
    <message>
        <source>Command line:</source>
        <translation>Befehlszeile:</translation>
    </message>
    <message>
        <source>What the tool printed last:</source>
        <translation>Zuletzt vom Programm ausgegeben:</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Anhalten</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Stop the job</source>
        <translation>Auftrag anhalten</translation>
    </message>
    <message>
        <source>Stop the job: %1</source>
        <translation>Auftrag anhalten: %1</translation>
    </message>
    <message>
        <source>Show every job (Ctrl+J)</source>
        <translation>Alle Aufträge zeigen (Strg+J)</translation>
    </message>
    <message>
        <source>Progress of the job</source>
        <translation>Fortschritt des Auftrags</translation>
    </message>
    <message>
        <source>Every job of this run</source>
        <translation>Alle Aufträge dieser Sitzung</translation>
    </message>
    <message>
        <source>How the job ended</source>
        <translation>Wie der Auftrag endete</translation>
    </message>
    <message>
        <source>Show in folder</source>
        <translation>Im Ordner zeigen</translation>
    </message>
</context>
</TS>

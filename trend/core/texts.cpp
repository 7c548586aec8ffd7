#include "trend/core/texts.h"

#include <algorithm>

namespace zm::trend {

namespace {

struct Text {
    int id;
    const char* de;
    const char* en;
    const char* fr;
};

// Texts 138-141 and 146-147 end in blanks: drawn over longer earlier texts they cover them.
constexpr Text kTexts[] = {
    {102, " Verbunden", " connect", "connecté"},
    {103, "keine DDE Verbindung", "no DDE conection", "pas de liaison DDE"},
    {104, "Fehler beim öffnen", "open error", "Erreur ouverture"},
    {107, "L1Read :", "L1Read :", "L1Read :"},
    {108, "Abtastzeit:", "Sampling time", "Interv. d'éch.:"},
    {109, "Abtastschritte:", "Sampling steps", "Echelons échant.:"},
    {110, "Ende:", "Infinite", "Fin:"},
    {113, "--kein Name--", "--no Name--", "#--no Name--"},
    {114, "Trend", "Trend", "Tendance"},
    {117, "ZCURVE", "ZCURVE", "Dialog.tend."},
    {119, "unsichtbar", "invisible", "invisible"},
    {120, "sichtbar", "visible", "visible"},
    {121, "START", "START", "DEPART"},
    {122, "Stop", "delete", "Effacer"},
    {123, "Start", "Start", "DEPART"},
    {124, "Ändern", "Change", "Modifier"},
    {125, "Trend:", "Trend:", "Tendance:"},
    {126, "STOP", "STOP", "STOP"},
    {131, "trend nicht definiert", "trend not defined", "tendance non définie"},
    {132, "AUFRUF FEHLER", "CALL ERROR", "ERREUR D'APPEL"},
    {133, "Ringspeicher/Gleitend", "ON", "Mémoire annulaire/continu"},
    {134, "Am Ende Stop", "At END STOP", "Arrêt à la fin"},
    {135, "Dauer:", "duration", "Durée:"},
    {136, ">Trend nicht aktiv<", "No trend active ", ">Tendance pas encore défini<"},
    {137, ">Trend ist definiert<", "Trend is defined", ">Tendance définie<"},
    {138, ">Trenddaten werden erfasst<  ", "Trend is active  ", ">Données tendance étant mesurées<  "},
    {139, "!Keine Verbindung via COM!  ", "No connection via COM  ", "!Pas de liaison via COM  "},
    {140, "!Keine Verbindung zur Simulation!  ", "No connection to Simulation  ",
     "!Pas de liaison vers la simulation!  "},
    {141, "!L1READ-Block kann nicht gelesen werden!  ", "can't read L1READ-Block  ", "!Ne peut lire bloc L1READ!  "},
    {142, " ", " ", " "},
    {145, ">Trenddaten wurden erfasst<", "Trenddata collected", ">Données tendance mesurées<"},
    {146, "Aktuelle Werte  ", "Current Value  ", "Valeurs actuelles  "},
    {147, "L1READ Belegung  ", "L1READ Data  ", "Association L1READ  "},
    // A trend-set file that cannot be taken: %1 is its path.
    {150, "%1 ist keine Textdatei.", "%1 is not a text file.", "%1 n'est pas un fichier texte."},
    {151, "%1 ist ein Ordner.", "%1 is a folder.", "%1 est un dossier."},
    {152, "%1 ist leer.", "%1 is empty.", "%1 est vide."},
    {153, "%1 kann nicht gelesen werden.", "%1 cannot be read.", "Impossible de lire %1."},
    {154, "Die Trendsätze bleiben, wie sie waren.", "The trend sets stay as they were.",
     "Les jeux de tendances restent inchangés."},
    {155, "%1 ist keine gewöhnliche Datei.", "%1 is not a plain file.", "%1 n'est pas un fichier ordinaire."},
    // The settings file cannot be taken: what the start does instead.
    {156, "ZCURVE startet mit den Grundeinstellungen.", "ZCURVE starts with its default settings.",
     "ZCURVE démarre avec les réglages par défaut."},
    {157, "ZCURVE startet mit den Grundeinstellungen und lässt die Datei, wie sie ist.",
     "ZCURVE starts with its default settings and leaves the file as it is.",
     "ZCURVE démarre avec les réglages par défaut et laisse le fichier tel quel."},
    // %1 the trend-set file named by the settings, %2 the longest name taken.
    {158, "Der Name der Trendsatzdatei %1 ist länger als %2 Zeichen. ZCURVE startet ohne Trendsätze.",
     "The trend-set file %1 has a name longer than %2 characters. ZCURVE starts without trend sets.",
     "Le nom du fichier de jeux de tendances %1 dépasse %2 caractères. ZCURVE démarre sans jeux de tendances."},
    // The program's name in the user's folder is kept by an entry it may not remove: %1.
    {159, "ZCURVE kann nicht starten: %1 kann nicht benutzt werden.", "ZCURVE cannot start: %1 cannot be used.",
     "ZCURVE ne peut pas démarrer : %1 est inutilisable."},
    // A file far larger than any the program writes: not read.
    {160, "%1 ist zu groß.", "%1 is too large.", "%1 est trop volumineux."},
    // A copy of the program holds its name but does not answer (stopped, or hung).
    {161, "ZCURVE läuft schon, antwortet aber nicht.", "ZCURVE is already running but does not answer.",
     "ZCURVE est déjà lancé mais ne répond pas."},
    // The settings file could not be written at the end: %1 is its path.
    {162, "Die Einstellungen wurden nicht gesichert. Die Einstellungsdatei %1 bleibt, wie sie war.",
     "The settings were not saved. The settings file %1 stays as it was.",
     "Les paramètres n'ont pas été enregistrés. Le fichier de paramètres %1 reste tel qu'il était."},
};

} // namespace

const char* text(int language, int id) {
    for (const Text& t : kTexts) {
        if (t.id != id) continue;
        switch (std::clamp(language, 0, 2)) {
        case 0: return t.de;
        case 1: return t.en;
        default: return t.fr;
        }
    }
    return "";
}

} // namespace zm::trend

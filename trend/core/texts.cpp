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

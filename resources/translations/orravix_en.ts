<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en_US">
<context>
    <name>OrravixQT</name>
    <message>
        <source>Bilder in Ebenen speichern...</source>
        <translation>Save images in layers...</translation>
    </message>
    <message>
        <source>Bilder in nummerierter Folge von TIFFs speichern...</source>
        <translation>Save images as a numbered series of TIFFs...</translation>
    </message>
    <message>
        <source>Bilder in einem Multipage-TIFF speichern...</source>
        <translation>Save images in one multipage TIFF...</translation>
    </message>
    <message>
        <source>Adobe Photoshop (*.psd)|*.psd</source>
        <translation>Adobe Photoshop (*.psd)|*.psd</translation>
    </message>
    <message>
        <source>Multiple TIFFs (*.tif;*.tiff)|*.tif;*.tiff</source>
        <translation>Multiple TIFFs (*.tif;*.tiff)|*.tif;*.tiff</translation>
    </message>
    <message>
        <source>Multipage-TIFF (*.tif;*.tiff)|*.tif;*.tiff</source>
        <translation>Multipage TIFF (*.tif;*.tiff)|*.tif;*.tiff</translation>
    </message>
    <message>
        <source>Im Dateimanager zeigen</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>Ausrichten</source>
        <translation>Align</translation>
    </message>
    <message>
        <source>4. Schritt: Bilder ausrichten und angleichen</source>
        <translation>Step 4: align and match the images</translation>
    </message>
    <message>
        <source>Bilder ausrichten</source>
        <translation>Align images</translation>
    </message>
    <message>
        <source>Korrekturen am Panorama vornehmen</source>
        <translation>Make corrections to the panorama</translation>
    </message>
    <message>
        <source>Manuelles Bearbeiten des Panoramas</source>
        <translation>Edit the panorama by hand</translation>
    </message>
    <message>
        <source>Bildqualität verbessern</source>
        <translation>Improve image quality</translation>
    </message>
    <message>
        <source>Filter zur Verbesserung von Bildfarben und -schärfe</source>
        <translation>Filters that improve image colours and sharpness</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Panorama speichern</source>
        <translation>Save panorama</translation>
    </message>
    <message>
        <source>Einzelbilder des Panoramas zur Nachbearbeitung speichern</source>
        <translation>Save the panorama's source images for post-processing</translation>
    </message>
    <message>
        <source>Bestehende Panoramabilder importieren oder Einzelbilder exportieren</source>
        <translation>Import existing panorama images or export source images</translation>
    </message>
    <message>
        <source>Panorama erstellen</source>
        <translation>Create panorama</translation>
    </message>
    <message>
        <source>Dokument zusammenfügen</source>
        <translation>Join document</translation>
    </message>
    <message>
        <source>Mehrreihiges Panorama</source>
        <translation>Multi-row panorama</translation>
    </message>
    <message>
        <source>Aufgabe:</source>
        <translation>Task:</translation>
    </message>
    <message>
        <source>Ansicht:</source>
        <translation>View:</translation>
    </message>
    <message>
        <source>Originalgröße</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>Optimale Höhe</source>
        <translation>Best height</translation>
    </message>
    <message>
        <source>Übersicht</source>
        <translation>Overview</translation>
    </message>
    <message>
        <source>Ansicht</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Übersicht - Bei gedrückter linker Maustaste im Bild navigieren</source>
        <translation>Overview - hold the left mouse button to move around the image</translation>
    </message>
    <message>
        <source>Der temporäre Ordner %1 kann nicht angelegt werden.</source>
        <translation>The temporary folder %1 cannot be created.</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>(Teil-)Panorama ausrichten</source>
        <translation>Align (partial) panorama</translation>
    </message>
    <message>
        <source>Bilder eines einreihigen (Teil-)Panoramas ausrichten</source>
        <translation>Align the images of a single-row (partial) panorama</translation>
    </message>
    <message>
        <source>Neues Panorama </source>
        <translation>New Panorama </translation>
    </message>
    <message>
        <source>Das bereits erstellte Panoramabild wird bei einer Änderung oder Neuberechung verworfen!
Fortfahren?</source>
        <translation>The panorama image already created is discarded by a change or a new computation!
Continue?</translation>
    </message>
    <message>
        <source>Das bereits erstellte Panoramabild wird bei einer Änderung oder Neuberechung verworfen!
Eingefügte Hotspots und Nachbearbeitungen gehen verloren.
Fortfahren?</source>
        <translation>The panorama image already created is discarded by a change or a new computation!
Inserted hotspots and post-processing are lost.
Continue?</translation>
    </message>
    <message>
        <source>Das bereits erstellte Panoramabild wird bei einer Änderung oder Neuberechung verworfen!
Nachbearbeitungen gehen verloren.
Fortfahren?</source>
        <translation>The panorama image already created is discarded by a change or a new computation!
Post-processing is lost.
Continue?</translation>
    </message>
    <message>
        <source>Das bereits erstellte Panoramabild wird bei einer Änderung oder Neuberechung verworfen!
Eingefügte Hotspots gehen verloren.
Fortfahren?</source>
        <translation>The panorama image already created is discarded by a change or a new computation!
Inserted hotspots are lost.
Continue?</translation>
    </message>
    <message>
        <source>Hinweis</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Die Bilder wurden offenbar mit unterschiedlicher Brennweite aufgenommen.
Orravix erwartet, dass alle Bilder mit gleicher Brennweite aufgenommen wurden,
ansonsten kann es zu Problemen beim Zusammenfügen kommen.
Fortfahren?</source>
        <translation>The images seem to have been taken with different focal lengths.
Orravix expects all images to be taken with the same focal length,
otherwise joining them may fail.
Continue?</translation>
    </message>
    <message>
        <source>Beim Zurücksetzen auf Einzelbilder gehen alle Berechnungen am Panorama verloren! Fortfahren ?</source>
        <translation>Going back to the single images loses every computation of the panorama! Continue?</translation>
    </message>
    <message>
        <source>Achtung</source>
        <translation>Attention</translation>
    </message>
    <message>
        <source>Keine Vorgaben für Brennweite und Horizont eingestellt! Jetzt einstellen?</source>
        <translation>No presets for the focal length and the horizon are set! Set them now?</translation>
    </message>
    <message>
        <source>Ein Panorama muss aus mindestens zwei Bildern bestehen. Trotzdem fortfahren?</source>
        <translation>A panorama must consist of at least two images. Continue anyway?</translation>
    </message>
    <message>
        <source>Das Ausrichten wurde abgebrochen. Das Projekt ist unverändert.</source>
        <translation>The alignment was cancelled. The project is unchanged.</translation>
    </message>
    <message>
        <source>Die Größe der Datei überschreitet möglicherweise die Maximalgröße von 2 GB für herkömmliche PSD-Dateien!
Geben Sie als Alternative dieses Panorama als Folge von TIFF-Dateien aus.</source>
        <translation>The file may exceed the maximum size of 2 GB of ordinary PSD files!
As an alternative, save this panorama as a series of TIFF files.</translation>
    </message>
    <message>
        <source>Die Größe der Datei überschreitet möglicherweise die Maximalgröße von 2 GB für herkömmliche TIFF-Dateien!
Geben Sie als Alternative dieses Panorama als Folge von TIFF-Dateien aus.</source>
        <translation>The file may exceed the maximum size of 2 GB of ordinary TIFF files!
As an alternative, save this panorama as a series of TIFF files.</translation>
    </message>
    <message>
        <source>Fehler beim Speichern! Datenträger voll oder schreibgeschützt!</source>
        <translation>Error while saving! The disk is full or write-protected!</translation>
    </message>
    <message>
        <source>Fehler!</source>
        <translation>Error!</translation>
    </message>
    <message>
        <source>Filter anwenden</source>
        <translation>Apply filter</translation>
    </message>
    <message>
        <source>Nicht genügend Arbeitsspeicher oder der Filter ist fehlgeschlagen.</source>
        <translation>Not enough memory, or the filter failed.</translation>
    </message>
    <message>
        <source>Datei %1 kann nicht gelesen werden!</source>
        <translation>File %1 cannot be read!</translation>
    </message>
    <message>
        <source>Datei %1 nicht gefunden!</source>
        <translation>File %1 not found!</translation>
    </message>
    <message>
        <source>Das Handbuch ist mit diesem Programm nicht installiert.</source>
        <translation>The manual is not installed with this program.</translation>
    </message>
    <message>
        <source>Für %1 ist kein Programm zum Anzeigen eingerichtet.</source>
        <translation>No program is set up to show %1.</translation>
    </message>
    <message>
        <source>%1 konnte nicht angezeigt werden.</source>
        <translation>%1 could not be shown.</translation>
    </message>
    <message>
        <source>Kein gültiges Panorama-Projekt!</source>
        <translation>Not a valid panorama project!</translation>
    </message>
    <message>
        <source>Fehlerhaftes Panorama-Projekt!</source>
        <translation>Damaged panorama project!</translation>
    </message>
    <message>
        <source>Die Größe eines oder mehrerer Einzelbilder stimmt nicht mehr mit der ursprünglichen Größe überein!</source>
        <translation>The size of one or more single images no longer matches their original size!</translation>
    </message>
    <message>
        <source>Ein im Panorama enthaltenes Bild wurde nicht mehr an seinem ursprünglichen Speicherort gefunden: %1
Sollen die Bilder in einem anderen Verzeichnis gesucht werden?</source>
        <translation>An image of the panorama was not found at its original place: %1
Look for the images in another folder?</translation>
    </message>
    <message>
        <source>An der Stelle eines im Panorama enthaltenen Bildes steht ein Ordner: %1
Sollen die Bilder in einem anderen Verzeichnis gesucht werden?</source>
        <translation>In the place of an image of the panorama there is a folder: %1
Look for the images in another folder?</translation>
    </message>
    <message>
        <source>An der Stelle eines im Panorama enthaltenen Bildes steht keine gewöhnliche Datei, sondern eine Pipe, ein Gerät oder ein Socket: %1
Sollen die Bilder in einem anderen Verzeichnis gesucht werden?</source>
        <translation>In the place of an image of the panorama there is no regular file but a pipe, a device or a socket: %1
Look for the images in another folder?</translation>
    </message>
    <message>
        <source>Ein im Panorama enthaltenes Bild kann nicht gelesen werden: %1
Sollen die Bilder in einem anderen Verzeichnis gesucht werden?</source>
        <translation>An image of the panorama cannot be read: %1
Look for the images in another folder?</translation>
    </message>
    <message>
        <source>Ordner auswählen:</source>
        <translation>Choose a folder:</translation>
    </message>
    <message>
        <source>Projekt laden...</source>
        <translation>Load project...</translation>
    </message>
    <message>
        <source>%1 Bild ersetzen...</source>
        <translation>Replace %1 image...</translation>
    </message>
    <message>
        <source>%1 Bilder ersetzen...</source>
        <translation>Replace %1 images...</translation>
    </message>
    <message>
        <source>Mindestens ein zu ersetzendes Bild hat eine vom neuen Bild abweichende Größe.</source>
        <translation>At least one image to be replaced differs in size from its new image.</translation>
    </message>
    <message>
        <source>Mindestens eine Datei konnte nicht als Bild geladen werden.</source>
        <translation>At least one file could not be loaded as an image.</translation>
    </message>
    <message>
        <source>Das Panoramabild überschreitet die Maximalgröße für einige Bildformate!
Daher stehen nicht alle Formate für die Ausgabe zur Verfügung.</source>
        <translation>The panorama image exceeds the maximum size of some image formats!
So not every format is offered for saving.</translation>
    </message>
    <message>
        <source>Projekt speichern...</source>
        <translation>Save project...</translation>
    </message>
    <message>
        <source>Hotspot-Bitmap öffnen</source>
        <translation>Open hotspot bitmap</translation>
    </message>
    <message>
        <source>Hotspot Bitmaps (*.png *.gif *.jpg)</source>
        <translation>Hotspot bitmaps (*.png *.gif *.jpg)</translation>
    </message>
    <message>
        <source>Bilddatei öffnen</source>
        <translation>Open image file</translation>
    </message>
    <message>
        <source>Bitmaps (*.png *.gif *.jpg *.tif)</source>
        <translation>Bitmaps (*.png *.gif *.jpg *.tif)</translation>
    </message>
    <message>
        <source>Orravix Handbuch.pdf</source>
        <translation>Orravix Manual.pdf</translation>
    </message>
    <message>
        <source>OrravixViewer/Dokumentation.pdf</source>
        <translation>OrravixViewer/Documentation.pdf</translation>
    </message>
    <message>
        <source>Panoramabild importieren...</source>
        <translation>Import panorama image...</translation>
    </message>
    <message>
        <source>Installation möglicherweise fehlerhaft. Viewer-Dateien nicht gefunden!</source>
        <translation>The installation may be damaged. Viewer files not found!</translation>
    </message>
    <message>
        <source>Nicht ausreichend Speicher im System verfügbar!
Versuchen Sie das Panorama mit verkleinerten Ausgangsbildern neu zu erzeugen!</source>
        <translation>Not enough memory available in the system!
Try to create the panorama again with smaller source images!</translation>
    </message>
    <message>
        <source>Panorama ausrichten</source>
        <translation>Align panorama</translation>
    </message>
    <message>
        <source>Bilder eines mehrreihigen Panoramas ausrichten</source>
        <translation>Align the images of a multi-row panorama</translation>
    </message>
    <message>
        <source>Eine Reihe von Teilbildern eines Dokuments zusammenfügen</source>
        <translation>Join a row of partial images of a document</translation>
    </message>
    <message>
        <source>&amp;%1 %2</source>
        <translation>&amp;%1 %2</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>2. Schritt: Einzelbilder kontrollieren, Infos abrufen...</source>
        <translation>Step 2: check the source images, look up their information...</translation>
    </message>
    <message>
        <source>2. Schritt: Einzelbilder anordnen, drehen, vorbereiten...</source>
        <translation>Step 2: arrange, rotate and prepare the source images...</translation>
    </message>
    <message>
        <source>Einzelbilder</source>
        <translation>Source images</translation>
    </message>
    <message>
        <source>Einzelbilder bearbeiten</source>
        <translation>Edit source images</translation>
    </message>
    <message>
        <source>3. Schritt: Angaben über die Kamera und die Brennweite vorgeben</source>
        <translation>Step 3: give the camera and the focal length</translation>
    </message>
    <message>
        <source>3. Schritt: Angaben über die Kamera, die Brennweite und den Horizont in den Bildern vorgeben</source>
        <translation>Step 3: give the camera, the focal length and the horizon of the images</translation>
    </message>
    <message>
        <source>Kamerabrennweite vorgeben</source>
        <translation>Set camera focal length</translation>
    </message>
    <message>
        <source>Kamerabrennweite und Horizont vorgeben</source>
        <translation>Set camera focal length and horizon</translation>
    </message>
</context>
<context>
    <name>OrravixQTClass</name>
    <message>
        <source>Orravix</source>
        <translation>Orravix</translation>
    </message>
    <message>
        <source>Datei</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Import/Export</source>
        <translation>Import/Export</translation>
    </message>
    <message>
        <source>Einzelbilder des Panoramas zur Nachbearbeitung speichern</source>
        <translation>Save the panorama's source images for post-processing</translation>
    </message>
    <message>
        <source>Einzelbilder exportieren</source>
        <translation>Export source images</translation>
    </message>
    <message>
        <source>Ansicht</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Arbeitsfläche</source>
        <translation>Working area</translation>
    </message>
    <message>
        <source>Einzelbilder bearbeiten</source>
        <translation>Edit source images</translation>
    </message>
    <message>
        <source>2. Schritt: Einzelbilder anordnen, drehen, vorbereiten...</source>
        <translation>Step 2: arrange, rotate and prepare the source images...</translation>
    </message>
    <message>
        <source>Einzelbilder</source>
        <translation>Source images</translation>
    </message>
    <message>
        <source>Panorama</source>
        <translation>Panorama</translation>
    </message>
    <message>
        <source>Korrekturen am Panorama vornehmen</source>
        <translation>Make corrections to the panorama</translation>
    </message>
    <message>
        <source>Manuelles Bearbeiten des Panoramas</source>
        <translation>Edit the panorama by hand</translation>
    </message>
    <message>
        <source>Bearbeiten</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Bildqualität verbessern</source>
        <translation>Improve image quality</translation>
    </message>
    <message>
        <source>Filter zur Verbesserung von Bildfarben und -schärfe</source>
        <translation>Filters that improve image colours and sharpness</translation>
    </message>
    <message>
        <source>Optimieren</source>
        <translation>Optimise</translation>
    </message>
    <message>
        <source>Fenster</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>Hilfe</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>toolBar</translation>
    </message>
    <message>
        <source>Neues Projekt</source>
        <translation>New project</translation>
    </message>
    <message>
        <source>Neues Panorama-Projekt erstellen</source>
        <translation>Create a new panorama project</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>Projekt öffnen...</source>
        <translation>Open project...</translation>
    </message>
    <message>
        <source>Vorhandenes Panorama-Projekt öffnen</source>
        <translation>Open an existing panorama project</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Projekt speichern</source>
        <translation>Save project</translation>
    </message>
    <message>
        <source>Aktuelles Projekt speichern</source>
        <translation>Save the current project</translation>
    </message>
    <message>
        <source>Aktuelles Orravix-Projekt für spätere Bearbeitung speichern</source>
        <translation>Save the current Orravix project to edit it later</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Projekt speichern unter...</source>
        <translation>Save project as...</translation>
    </message>
    <message>
        <source>Aktuelles Orravix-Projekt unter neuem Namen speichern</source>
        <translation>Save the current Orravix project under a new name</translation>
    </message>
    <message>
        <source>Ctrl+U</source>
        <translation>Ctrl+U</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Aktuelles Projekt schließen</source>
        <translation>Close the current project</translation>
    </message>
    <message>
        <source>Bilder importieren...</source>
        <translation>Import images...</translation>
    </message>
    <message>
        <source>Importieren...</source>
        <translation>Import...</translation>
    </message>
    <message>
        <source>Einzelbilder für das Panorama laden</source>
        <translation>Load the source images of the panorama</translation>
    </message>
    <message>
        <source>1. Schritt: Einzelbilder in das Panoramaprojekt laden</source>
        <translation>Step 1: load the source images into the panorama project</translation>
    </message>
    <message>
        <source>Ctrl+I</source>
        <translation>Ctrl+I</translation>
    </message>
    <message>
        <source>Als Bild speichern unter...</source>
        <translation>Save as image...</translation>
    </message>
    <message>
        <source>Panorama als Bild speichern</source>
        <translation>Save the panorama as an image</translation>
    </message>
    <message>
        <source>Ctrl+J</source>
        <translation>Ctrl+J</translation>
    </message>
    <message>
        <source>Als interaktives Panorama/Zoom Bild speichern unter...</source>
        <translation>Save as interactive panorama/zoom image...</translation>
    </message>
    <message>
        <source>Bild zur interaktiven 2D- oder 3D-Darstellung mit dem 'Orravix Viewer' speichern</source>
        <translation>Save the image for interactive 2D or 3D display with the 'Orravix Viewer'</translation>
    </message>
    <message>
        <source>Als Bildschirmschoner/.EXE speichern unter...</source>
        <translation>Save as screen saver/.EXE...</translation>
    </message>
    <message>
        <source>Panorama als Bildschirmschoner oder selbstlaufendes Programm speichern</source>
        <translation>Save the panorama as a screen saver or a self-running program</translation>
    </message>
    <message>
        <source>Panoramabild importieren...</source>
        <translation>Import panorama image...</translation>
    </message>
    <message>
        <source>Bestehendes Panoramabild öffnen</source>
        <translation>Open an existing panorama image</translation>
    </message>
    <message>
        <source>Panorama drucken...</source>
        <translation>Print panorama...</translation>
    </message>
    <message>
        <source>Drucken</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Panorama drucken</source>
        <translation>Print panorama</translation>
    </message>
    <message>
        <source>Panoramabild auf einer oder mehreren Seiten drucken</source>
        <translation>Print the panorama image on one or more pages</translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation>Ctrl+P</translation>
    </message>
    <message>
        <source>Einstellungen...</source>
        <translation>Preferences...</translation>
    </message>
    <message>
        <source>Programmeinstellungen ändern</source>
        <translation>Change the program's settings</translation>
    </message>
    <message>
        <source>Beenden</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Programm beenden</source>
        <translation>Quit the program</translation>
    </message>
    <message>
        <source>Vergrößern</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>Ansicht vergrößern</source>
        <translation>Enlarge the view</translation>
    </message>
    <message>
        <source>+</source>
        <translation>+</translation>
    </message>
    <message>
        <source>Verkleinern</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>Ansicht verkleinern</source>
        <translation>Reduce the view</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Originalgröße</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>Ansicht in Originalgröße</source>
        <translation>View at original size</translation>
    </message>
    <message>
        <source>F8</source>
        <translation>F8</translation>
    </message>
    <message>
        <source>Übersicht</source>
        <translation>Overview</translation>
    </message>
    <message>
        <source>Übersicht anzeigen</source>
        <translation>Show overview</translation>
    </message>
    <message>
        <source>F10</source>
        <translation>F10</translation>
    </message>
    <message>
        <source>Gitternetz anzeigen</source>
        <translation>Show grid</translation>
    </message>
    <message>
        <source>Alle auswählen</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Alle Einzelbilder auswählen</source>
        <translation>Select all source images</translation>
    </message>
    <message>
        <source>Ctrl+A</source>
        <translation>Ctrl+A</translation>
    </message>
    <message>
        <source>Auswahl aufheben</source>
        <translation>Deselect</translation>
    </message>
    <message>
        <source>Vorhandene Auswahl von Bildern aufheben</source>
        <translation>Clear the selection of images</translation>
    </message>
    <message>
        <source>Ctrl+B</source>
        <translation>Ctrl+B</translation>
    </message>
    <message>
        <source>Reihenfolge umkehren</source>
        <translation>Reverse order</translation>
    </message>
    <message>
        <source>Reihenfolge der Bilder umkehren</source>
        <translation>Reverse the order of the images</translation>
    </message>
    <message>
        <source>Ctrl+T</source>
        <translation>Ctrl+T</translation>
    </message>
    <message>
        <source>Nach rechts drehen</source>
        <translation>Rotate right</translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation>Ctrl+W</translation>
    </message>
    <message>
        <source>180° drehen</source>
        <translation>Rotate 180°</translation>
    </message>
    <message>
        <source>Ctrl+E</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>Nach links drehen</source>
        <translation>Rotate left</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>Aktuelles Bild frei drehen...</source>
        <translation>Rotate current image freely...</translation>
    </message>
    <message>
        <source>Aktuell ausgewähltes Bild um beliebigen Winkel drehen</source>
        <translation>Rotate the currently selected image by any angle</translation>
    </message>
    <message>
        <source>Aktuelles Bild beschneiden...</source>
        <translation>Crop current image...</translation>
    </message>
    <message>
        <source>Aktuell ausgewähltes Bild beschneiden</source>
        <translation>Crop the currently selected image</translation>
    </message>
    <message>
        <source>Eigenschaften aktuelles Bild</source>
        <translation>Current image properties</translation>
    </message>
    <message>
        <source>Informationen über aktuelles Bild anzeigen</source>
        <translation>Show information about the current image</translation>
    </message>
    <message>
        <source>Originale wiederherstellen</source>
        <translation>Restore originals</translation>
    </message>
    <message>
        <source>Originale aller Einzelbilder nochmal laden</source>
        <translation>Load the originals of all source images again</translation>
    </message>
    <message>
        <source>Ausgewählte Bilder entfernen</source>
        <translation>Remove selected images</translation>
    </message>
    <message>
        <source>Entfernen</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Ausgewählte Bilder aus Projekt entfernen</source>
        <translation>Remove the selected images from the project</translation>
    </message>
    <message>
        <source>Del</source>
        <translation>Del</translation>
    </message>
    <message>
        <source>Vorgaben</source>
        <translation>Presets</translation>
    </message>
    <message>
        <source>Kamerabrennweite und Horizont vorgeben</source>
        <translation>Set camera focal length and horizon</translation>
    </message>
    <message>
        <source>3. Schritt: Angaben über die Kamera, die Brennweite und den Horizont in den Bildern vorgeben</source>
        <translation>Step 3: give the camera, the focal length and the horizon of the images</translation>
    </message>
    <message>
        <source>F2</source>
        <translation>F2</translation>
    </message>
    <message>
        <source>(Teil-)Panorama ausrichten</source>
        <translation>Align (partial) panorama</translation>
    </message>
    <message>
        <source>Bilder eines einreihigen (Teil-)Panoramas ausrichten</source>
        <translation>Align the images of a single-row (partial) panorama</translation>
    </message>
    <message>
        <source>F3</source>
        <translation>F3</translation>
    </message>
    <message>
        <source>360°-Panorama ausrichten</source>
        <translation>Align 360° panorama</translation>
    </message>
    <message>
        <source>Bilder eines einreihigen 360°-Panoramas ausrichten</source>
        <translation>Align the images of a single-row 360° panorama</translation>
    </message>
    <message>
        <source>F4</source>
        <translation>F4</translation>
    </message>
    <message>
        <source>Berechnen/Zuschneiden</source>
        <translation>Render/Crop</translation>
    </message>
    <message>
        <source>Panoramabild in hoher Qualität berechnen</source>
        <translation>Render the panorama image in high quality</translation>
    </message>
    <message>
        <source>Panoramabild in hoher Qualität berechnen und zuschneiden</source>
        <translation>Render the panorama image in high quality and crop it</translation>
    </message>
    <message>
        <source>F5</source>
        <translation>F5</translation>
    </message>
    <message>
        <source>Skalieren</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>Größe des Panoramas ändern</source>
        <translation>Change the size of the panorama</translation>
    </message>
    <message>
        <source>Pixelgröße des Panoramabildes verändern</source>
        <translation>Change the pixel size of the panorama image</translation>
    </message>
    <message>
        <source>F6</source>
        <translation>F6</translation>
    </message>
    <message>
        <source>Hotspots</source>
        <translation>Hotspots</translation>
    </message>
    <message>
        <source>Verknüpfungen ins Panorama einfügen</source>
        <translation>Insert links into the panorama</translation>
    </message>
    <message>
        <source>Verknüpfungen zu Internetseiten mit Informationen oder zu weiteren Panoramen einfügen</source>
        <translation>Insert links to web pages with information or to further panoramas</translation>
    </message>
    <message>
        <source>F7</source>
        <translation>F7</translation>
    </message>
    <message>
        <source>Projektion erstellen</source>
        <translation>Create projection</translation>
    </message>
    <message>
        <source>Planare/perspektivische oder "Little Planet"-Projektionen erstellen</source>
        <translation>Create planar/perspective or "Little Planet" projections</translation>
    </message>
    <message>
        <source>Komplett zurücksetzen</source>
        <translation>Reset completely</translation>
    </message>
    <message>
        <source>Panorama verwerfen und Einzelbilder wiederherstellen</source>
        <translation>Discard the panorama and restore the source images</translation>
    </message>
    <message>
        <source>Eigenschaften Panorama</source>
        <translation>Panorama properties</translation>
    </message>
    <message>
        <source>Informationen über das Panoramabild anzeigen</source>
        <translation>Show information about the panorama image</translation>
    </message>
    <message>
        <source>Handbuch öffnen</source>
        <translation>Open manual</translation>
    </message>
    <message>
        <source>PDF-Handbuch öffnen</source>
        <translation>Open the PDF manual</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>Über...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>Vorgaben/Brennweite ändern...</source>
        <translation>Change presets/focal length...</translation>
    </message>
    <message>
        <source>Falls die Bilder falsch entzerrt oder fehlerhaft ausgerichtet sind</source>
        <translation>If the images are wrongly corrected or badly aligned</translation>
    </message>
    <message>
        <source>Im PSD-Format mit Ebenen...</source>
        <translation>In PSD format with layers...</translation>
    </message>
    <message>
        <source>Als Folge von TIFF-Dateien...</source>
        <translation>As a series of TIFF files...</translation>
    </message>
    <message>
        <source>Als Multipage-TIFF...</source>
        <translation>As multipage TIFF...</translation>
    </message>
    <message>
        <source>Kontrollpunkte bearbeiten...</source>
        <translation>Edit control points...</translation>
    </message>
    <message>
        <source>Bildverknüpfungen durch Ändern der Kontrollpunkte bearbeiten</source>
        <translation>Edit image links by changing the control points</translation>
    </message>
    <message>
        <source>Bildausrichtung ändern...</source>
        <translation>Change image alignment...</translation>
    </message>
    <message>
        <source>Bildausrichtung ändern</source>
        <translation>Change image alignment</translation>
    </message>
    <message>
        <source>Falls die Lage von Bildern zueinander nicht korrekt ist</source>
        <translation>If the images are not placed correctly against each other</translation>
    </message>
    <message>
        <source>Detailanpassungen ändern...</source>
        <translation>Change detail matching...</translation>
    </message>
    <message>
        <source>Falls Details im Überlappungsbereich nicht übereinstimmen</source>
        <translation>If details in the overlap do not match</translation>
    </message>
    <message>
        <source>Überblendungen ändern...</source>
        <translation>Change blendings...</translation>
    </message>
    <message>
        <source>Überblendbereich zweier Bilder verändern</source>
        <translation>Change the blending zone of two images</translation>
    </message>
    <message>
        <source>Helligkeitskorrektur ändern...</source>
        <translation>Change brightness correction...</translation>
    </message>
    <message>
        <source>Helligkeitskorrektur anpassen</source>
        <translation>Adjust the brightness correction</translation>
    </message>
    <message>
        <source>Horizont begradigen...</source>
        <translation>Straighten horizon...</translation>
    </message>
    <message>
        <source>Lage der Bilder bearbeiten, falls der Horizont nicht waagerecht verläuft</source>
        <translation>Edit the placement of the images if the horizon is not level</translation>
    </message>
    <message>
        <source>Überlappend</source>
        <translation>Cascade</translation>
    </message>
    <message>
        <source>Zeigt Fenster überlappend an</source>
        <translation>Show windows overlapping</translation>
    </message>
    <message>
        <source>Nebeneinander</source>
        <translation>Tile</translation>
    </message>
    <message>
        <source>Ordnet Fenster nebeneinander an</source>
        <translation>Arrange windows side by side</translation>
    </message>
    <message>
        <source>Alle minimieren</source>
        <translation>Minimise all</translation>
    </message>
    <message>
        <source>Alle Fenster minimieren</source>
        <translation>Minimise all windows</translation>
    </message>
    <message>
        <source>Eigenschaften aktuelles Bild / Panorama</source>
        <translation>Properties of current image / panorama</translation>
    </message>
    <message>
        <source>Dokumentation Orravix Viewer öffnen</source>
        <translation>Open Orravix Viewer documentation</translation>
    </message>
    <message>
        <source>Dokumentation zum Orravix Viewer öffnen</source>
        <translation>Open the Orravix Viewer documentation</translation>
    </message>
    <message>
        <source>Technische Dokumentation zum Orravix Viewer öffnen</source>
        <translation>Open the technical documentation of the Orravix Viewer</translation>
    </message>
    <message>
        <source>Aktuelles Bild maskieren...</source>
        <translation>Mask current image...</translation>
    </message>
    <message>
        <source>Mit einer Maskierung können Bereiche von Bildern vom Panorama ausgeschlossen werden</source>
        <translation>A mask keeps parts of images out of the panorama</translation>
    </message>
    <message>
        <source>Maskierung bearbeiten...</source>
        <translation>Edit mask...</translation>
    </message>
    <message>
        <source>Auf Updates prüfen...</source>
        <translation>Check for updates...</translation>
    </message>
    <message>
        <source>Grafik einfügen...</source>
        <translation>Insert graphics...</translation>
    </message>
    <message>
        <source>Grafiken in das Panoramabild einfügen</source>
        <translation>Insert graphics into the panorama image</translation>
    </message>
    <message>
        <source>weiß</source>
        <translation>white</translation>
    </message>
    <message>
        <source>dunkelgrau</source>
        <translation>dark grey</translation>
    </message>
    <message>
        <source>schwarz</source>
        <translation>black</translation>
    </message>
    <message>
        <source>Einzelbilder-Verwaltung</source>
        <translation>Image manager</translation>
    </message>
    <message>
        <source>Einzelbilder verwalten</source>
        <translation>Manage source images</translation>
    </message>
    <message>
        <source>Ctrl+M</source>
        <translation>Ctrl+M</translation>
    </message>
    <message>
        <source>Nach links/oben verschieben</source>
        <translation>Move left/up</translation>
    </message>
    <message>
        <source>Nach oben</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>Ausgewählte Bilder in der Anordnung nach oben/links verschieben</source>
        <translation>Move the selected images up/left in the arrangement</translation>
    </message>
    <message>
        <source>Nach rechts/unten verschieben</source>
        <translation>Move right/down</translation>
    </message>
    <message>
        <source>Nach unten</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>Ausgewählte Bilder in der Anordnung nach unten/rechts verschieben</source>
        <translation>Move the selected images down/right in the arrangement</translation>
    </message>
    <message>
        <source>Ausgewählte Bilder ersetzen...</source>
        <translation>Replace selected images...</translation>
    </message>
    <message>
        <source>Ersetzen</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>Ausgewählte Bilder durch andere Bilder ersetzen unter Beibehaltung aller Parameter</source>
        <translation>Replace the selected images by other images, keeping all parameters</translation>
    </message>
    <message>
        <source>Hinzufügen</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Einzelbilder zum Panorama hinzufügen</source>
        <translation>Add source images to the panorama</translation>
    </message>
    <message>
        <source>Im Explorer zeigen</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>Enthaltenden Ordner öffnen</source>
        <translation>Open the containing folder</translation>
    </message>
    <message>
        <source>Ort bearbeiten</source>
        <translation>Edit location</translation>
    </message>
    <message>
        <source>Ortsinformation des Panoramas bearbeiten</source>
        <translation>Edit the location of the panorama</translation>
    </message>
    <message>
        <source>Ctrl+L</source>
        <translation>Ctrl+L</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>Fortschritt...</source>
        <translation>Progress...</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Berechnung wirklich abbrechen?</source>
        <translation>Really cancel the calculation?</translation>
    </message>
    <message>
        <source>Bei Abbruch werden die Einzelbilder wiederhergestellt.
Alle Berechnungen am Panorama gehen verloren !
Wirklich abbrechen?</source>
        <translation>Cancelling restores the source images.
All calculations of the panorama are lost!
Really cancel?</translation>
    </message>
    <message>
        <source>Hinweis</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Vorgang wird abgebrochen</source>
        <translation>Cancelling</translation>
    </message>
    <message>
        <source>Status: %ls</source>
        <translation>Status: %ls</translation>
    </message>
    <message>
        <source>Einreihiges Panorama erstellen. Fügt Bilder zu einem Teil- oder 360°-Rundum-Panorama zusammen, die in einer Reihe vorliegen.</source>
        <translation>Create a single-row panorama. Joins images taken in one row into a partial or a full 360° panorama.</translation>
    </message>
    <message>
        <source>Mehrreihiges Panorama erstellen. Fügt Bilder zusammen, die in beliebiger Anordnung vorliegen können. Ermöglicht komplette 360°x180°-Panoramen.</source>
        <translation>Create a multi-row panorama. Joins images in any arrangement. Allows complete 360°x180° panoramas.</translation>
    </message>
    <message>
        <source>Dokument zusammenfügen. Eine Reihe von Teilbildern eines Dokuments zusammenfügen. Dient z.B. dem Zusammenfügen von gescannten Kartenteilen.</source>
        <translation>Join a document. Joins a row of partial images of a document, e.g. scanned pieces of a map.</translation>
    </message>
    <message>
        <source>Panoramabild importieren. Ein bestehendes Panoramabild kann hier geöffnet, bearbeitet und z.B. als interaktives Flash-Panorama ausgegeben werden.</source>
        <translation>Import a panorama image. An existing panorama image can be opened here, edited and saved, e.g. as an interactive Flash panorama.</translation>
    </message>
    <message>
        <source>Projekt laden. Bestehendes Orravix-Projekt öffnen und bearbeiten oder ausgeben.</source>
        <translation>Load a project. Open an existing Orravix project to edit or output it.</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>cm</source>
        <translation>cm</translation>
    </message>
    <message>
        <source>Zoll</source>
        <translation>inch</translation>
    </message>
    <message>
        <source>Bild</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Bildeigenschaften</source>
        <translation>Image properties</translation>
    </message>
    <message>
        <source>Ausrichtung</source>
        <translation>Alignment</translation>
    </message>
    <message>
        <source>Objektiv-Korrektur</source>
        <translation>Lens correction</translation>
    </message>
    <message>
        <source>Belichtungs-Korrektur</source>
        <translation>Exposure correction</translation>
    </message>
    <message>
        <source>Möchten Sie "%ls" wirklich löschen?</source>
        <translation>Do you really want to delete "%ls"?</translation>
    </message>
    <message>
        <source>Löschen?</source>
        <translation>Delete?</translation>
    </message>
    <message>
        <source>Möchten Sie die Parameter für den RAW-Import verändern?</source>
        <translation>Do you want to change the parameters of the RAW import?</translation>
    </message>
    <message>
        <source>RAW-Parameter</source>
        <translation>RAW parameters</translation>
    </message>
    <message>
        <source>Panorama-Projekt öffnen...</source>
        <translation>Open panorama project...</translation>
    </message>
    <message>
        <source>Panorama Projekt (*.oxp)|*.oxp|Alle Dateien (*.*)|*.*</source>
        <translation>Panorama project (*.oxp)|*.oxp|All files (*.*)|*.*</translation>
    </message>
    <message>
        <source>Panorama drucken</source>
        <translation>Print panorama</translation>
    </message>
    <message>
        <source>%1 - %2 Einzelbilder</source>
        <translation>%1 - %2 source images</translation>
    </message>
    <message>
        <source>%1 - %2 Einzelbilder &lt;%3&gt;</source>
        <translation>%1 - %2 source images &lt;%3&gt;</translation>
    </message>
    <message>
        <source>%1 [%2x%3 Pixel] (Vorschau) &lt;%4&gt;</source>
        <translation>%1 [%2x%3 pixels] (preview) &lt;%4&gt;</translation>
    </message>
    <message>
        <source>%1 [%2x%3 Pixel] &lt;%4&gt;</source>
        <translation>%1 [%2x%3 pixels] &lt;%4&gt;</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Lizenz-Information</source>
        <translation>Licence information</translation>
    </message>
    <message>
        <source>Brennweiten-Äquivalent</source>
        <translation>Focal length equivalent</translation>
    </message>
    <message>
        <source>Brennweiten-Verlängerungsfaktor</source>
        <translation>Focal length multiplier</translation>
    </message>
    <message>
        <source>Mit der EXIF-Kennung im Bild kann die verwendete Kamera erkannt werden. Mittels der Brennweiteninformation kann die Qualität und Geschwindigkeit bei der Berechnung eines Panoramas verbessert werden.
Information über die tatsächliche Brennweite und dem 35mm Kleinbild-Äquivalent bzw. dem Brennweitenverlängerungsfaktor können Sie meist dem Handbuch zur Kamera entnehmen.</source>
        <translation>The EXIF name in the image identifies the camera used. The focal length information improves the quality and speed of computing a panorama.
The actual focal length and the 35mm equivalent or the focal length multiplier are usually given in the camera's manual.</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Für das Brennweitenäquivalent der Kamera sind nur Werte zwischen 10 mm und 1000 mm erlaubt!</source>
        <translation>The camera's focal length equivalent must be between 10 mm and 1000 mm!</translation>
    </message>
    <message>
        <source>Für die Brennweite der Digitalkamera sind nur Werte zwischen 1 mm und 500 mm erlaubt!</source>
        <translation>The digital camera's focal length must be between 1 mm and 500 mm!</translation>
    </message>
    <message>
        <source>Das Feld für die Herstellerbezeichnung darf nicht leer sein!</source>
        <translation>The maker field must not be empty!</translation>
    </message>
    <message>
        <source>Das Feld für die Modellbezeichnung darf nicht leer sein!</source>
        <translation>The model field must not be empty!</translation>
    </message>
    <message>
        <source>Die Felder für die EXIF-Kennung dürfen nicht leer sein!</source>
        <translation>The EXIF name fields must not be empty!</translation>
    </message>
    <message>
        <source>#%1 (%2)</source>
        <translation>#%1 (%2)</translation>
    </message>
    <message>
        <source>Hier können Sie dem Panorama Ortsinformation hinzufügen oder bearbeiten.

Breiten- und Längengrad können in Dezimalschreibweise (z.B. -74,0445) oder Gradschreibweise (z.B. W74° 2' 40,2" oder 74° 2,670' W) angegeben werden. Alternativ können Sie eine Url aus Google Maps, Bing Maps oder Yahoo Maps mit Ortsinformation in eines der Felder kopieren.</source>
        <translation>Here you can add or edit location information for the panorama.

Enter latitude and longitude in decimal notation (e.g. -74.0445) or in degrees (e.g. W74° 2' 40.2" or 74° 2.670' W). You can also paste a URL from Google Maps, Bing Maps or Yahoo Maps with location information into one of the fields.</translation>
    </message>
    <message>
        <source>Zum Beispiel:
-74,0445 oder
W74° 2' 40,2" oder
74° 2,670' W oder
W 74 2 40,2</source>
        <translation>For example:
-74.0445 or
W74° 2' 40.2" or
74° 2.670' W or
W 74 2 40.2</translation>
    </message>
    <message>
        <source>Zum Beispiel:
40,68925 oder
N40° 41' 21,3" oder
40° 41,355' N oder
N 40 41 21,3</source>
        <translation>For example:
40.68925 or
N40° 41' 21.3" or
40° 41.355' N or
N 40 41 21.3</translation>
    </message>
    <message>
        <source>Kein gültiger Wert für Längen-/Breitengrad.</source>
        <translation>Not a valid longitude/latitude.</translation>
    </message>
    <message>
        <source>Fehler!</source>
        <translation>Error!</translation>
    </message>
    <message>
        <source>Die Höhe muss eine Zahl in Metern sein.</source>
        <translation>The altitude must be a number in metres.</translation>
    </message>
    <message>
        <source>Die Richtung muss eine Gradzahl zwischen 0 und 360 sein.</source>
        <translation>The direction must be a number of degrees between 0 and 360.</translation>
    </message>
    <message>
        <source>Diesen Hinweis nicht mehr anzeigen</source>
        <translation>Do not show this notice again</translation>
    </message>
    <message>
        <source>Markieren Sie Außen- und Innenradius der Aufnahme durch Verschieben der Markierungskreise. Sie können die Kreise mit der Maus verschieben und an den Griffpunkten die Größe ändern.</source>
        <translation>Mark the outer and inner radius of the picture by moving the marker circles. Move the circles with the mouse and resize them at their handles.</translation>
    </message>
    <message>
        <source>Zylindrisch</source>
        <translation>Cylindrical</translation>
    </message>
    <message>
        <source>Sphärisch</source>
        <translation>Spherical</translation>
    </message>
    <message>
        <source>Die folgenden Eingaben sind für die korrekte Darstellung als Flash-Panorama nötig.</source>
        <translation>The following entries are needed to display the panorama correctly as a Flash panorama.</translation>
    </message>
    <message>
        <source>Wenn das Panorama nur als Bild oder für den Druck weiterverarbeitet werden soll, sind diese Daten nicht von Bedeutung.</source>
        <translation>If the panorama is only used as an image or for printing, these data do not matter.</translation>
    </message>
    <message>
        <source>%1 Mio</source>
        <translation>%1 million</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 kB</source>
        <translation>%1 kB</translation>
    </message>
    <message>
        <source>48 Bit (Milliarden Farben)</source>
        <translation>48 bits (billions of colours)</translation>
    </message>
    <message>
        <source>24 Bit (16,7 Mio. Farben)</source>
        <translation>24 bits (16.7 million colours)</translation>
    </message>
    <message>
        <source>Linsenparameter [a,b,c,d,x,y]</source>
        <translation>Lens parameters [a,b,c,d,x,y]</translation>
    </message>
    <message>
        <source>Vignettierungsparameter [v1,v2,v3]</source>
        <translation>Vignetting parameters [v1,v2,v3]</translation>
    </message>
    <message>
        <source>Panorama fertiggestellt</source>
        <translation>Panorama finished</translation>
    </message>
    <message>
        <source>ja</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>nein</source>
        <translation>no</translation>
    </message>
    <message>
        <source>%1 bis %2°</source>
        <translation>%1 to %2°</translation>
    </message>
    <message>
        <source>Größe (Pixel)</source>
        <translation>Size (pixels)</translation>
    </message>
    <message>
        <source>Anzahl Pixel</source>
        <translation>Number of pixels</translation>
    </message>
    <message>
        <source>Dateigröße unkomprimiert</source>
        <translation>Uncompressed file size</translation>
    </message>
    <message>
        <source>Brennweite</source>
        <translation>Focal length</translation>
    </message>
    <message>
        <source>%1 mm</source>
        <translation>%1 mm</translation>
    </message>
    <message>
        <source>Horizontaler Bildwinkel (HFOV)</source>
        <translation>Horizontal field of view (HFOV)</translation>
    </message>
    <message>
        <source>%1°</source>
        <translation>%1°</translation>
    </message>
    <message>
        <source>Vertikaler Bildwinkel (VFOV)</source>
        <translation>Vertical field of view (VFOV)</translation>
    </message>
    <message>
        <source>Bereich vertikales Sichtfeld</source>
        <translation>Vertical field of view range</translation>
    </message>
    <message>
        <source>Verwendete Bilder</source>
        <translation>Images used</translation>
    </message>
    <message>
        <source>Farbtiefe</source>
        <translation>Colour depth</translation>
    </message>
    <message>
        <source>Projektion</source>
        <translation>Projection</translation>
    </message>
    <message>
        <source>Seitenverhältnis</source>
        <translation>Aspect ratio</translation>
    </message>
    <message>
        <source>Farbprofil</source>
        <translation>Colour profile</translation>
    </message>
    <message>
        <source>Dateinamen Einzelbilder</source>
        <translation>File names of the single images</translation>
    </message>
    <message>
        <source>  Bild %1</source>
        <translation>  Image %1</translation>
    </message>
    <message>
        <source>Name: </source>
        <translation>Name: </translation>
    </message>
    <message>
        <source>Dateiname</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>Dateityp</source>
        <translation>File type</translation>
    </message>
    <message>
        <source>Bildgröße</source>
        <translation>Image size</translation>
    </message>
    <message>
        <source>%1x%2 Pixel</source>
        <translation>%1x%2 pixels</translation>
    </message>
    <message>
        <source>%1 Bits/Kanal</source>
        <translation>%1 bits/channel</translation>
    </message>
    <message>
        <source>EXIF Daten</source>
        <translation>EXIF data</translation>
    </message>
    <message>
        <source>Automatisch starke Linsenentzerrung bei sehr kurzen Brennweiten (&lt; 16mm)</source>
        <translation>Strong lens correction automatically for very short focal lengths (&lt; 16mm)</translation>
    </message>
    <message>
        <source>Adaptives Multiband-Blending (Anti-Ghost)</source>
        <translation>Adaptive multiband blending (anti-ghost)</translation>
    </message>
    <message>
        <source>Statisches Multiband-Blending (Standard)</source>
        <translation>Static multiband blending (default)</translation>
    </message>
    <message>
        <source>Niedrig (schnell)</source>
        <translation>Low (fast)</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Hoch</source>
        <translation>High</translation>
    </message>
    <message>
        <source>Sehr Hoch (langsam)</source>
        <translation>Very high (slow)</translation>
    </message>
    <message>
        <source>%1 Megapixel</source>
        <translation>%1 megapixels</translation>
    </message>
    <message>
        <source>unbeschränkt</source>
        <translation>unlimited</translation>
    </message>
    <message>
        <source>Schlechte Kontrollpunkte entfernen</source>
        <translation>Remove bad control points</translation>
    </message>
    <message>
        <source>Neuverteilung + schlechte Kontrollpunkte entfernen</source>
        <translation>Redistribute + remove bad control points</translation>
    </message>
    <message>
        <source>Keine Farbkorrektur</source>
        <translation>No colour correction</translation>
    </message>
    <message>
        <source>Farbkorrigierte Darstellung</source>
        <translation>Colour-corrected display</translation>
    </message>
    <message>
        <source>Fehler!
Im Ordner %1
kann kein temporäres Verzeichnis erzeugt werden!</source>
        <translation>Error!
No temporary folder can be created
in the folder %1!</translation>
    </message>
    <message>
        <source>Ordner: %1
%2 MB auf zugehörigem Laufwerk verfügbar.</source>
        <translation>Folder: %1
%2 MB available on its drive.</translation>
    </message>
    <message>
        <source>Ordner auswählen:</source>
        <translation>Choose a folder:</translation>
    </message>
    <message>
        <source>Kamera wirklich aus der Liste entfernen?</source>
        <translation>Really remove the camera from the list?</translation>
    </message>
    <message>
        <source>Eine Kamera mit dieser EXIF-Kennung ist bereits eingetragen! Daten ersetzen?</source>
        <translation>A camera with this EXIF name is already listed! Replace its data?</translation>
    </message>
    <message>
        <source>Die Kameradatenbank konnte nicht gespeichert werden.</source>
        <translation>The camera database could not be saved.</translation>
    </message>
    <message>
        <source>Wechsel auf den eingestellten temporären Ordner fehlgeschlagen</source>
        <translation>Could not switch to the chosen temporary folder</translation>
    </message>
    <message>
        <source>Sehr gut</source>
        <translation>Very good</translation>
    </message>
    <message>
        <source>Gut</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>Ausreichend (leicht interpoliert)</source>
        <translation>Sufficient (slightly interpolated)</translation>
    </message>
    <message>
        <source>Schlecht (stark interpoliert bzw. vergrößert)</source>
        <translation>Poor (strongly interpolated or enlarged)</translation>
    </message>
    <message>
        <source>16 Bit/Kanal</source>
        <translation>16 bits/channel</translation>
    </message>
    <message>
        <source>8 Bit/Kanal</source>
        <translation>8 bits/channel</translation>
    </message>
    <message>
        <source> Ansicht: 100%</source>
        <translation> View: 100%</translation>
    </message>
    <message>
        <source> Ansicht: %1%</source>
        <translation> View: %1%</translation>
    </message>
    <message>
        <source>Prüfung auf eine neue Version fehlgeschlagen! Webseite konnte nicht erreicht werden.</source>
        <translation>Checking for a new version failed! The website could not be reached.</translation>
    </message>
    <message>
        <source>Prüfung auf eine neue Version fehlgeschlagen!</source>
        <translation>Checking for a new version failed!</translation>
    </message>
    <message>
        <source>Für die Prüfung auf Updates ist keine Serveradresse eingestellt.</source>
        <translation>No server address is set for the update check.</translation>
    </message>
    <message>
        <source>Ihre Version von Orravix ist auf dem neuesten Stand!</source>
        <translation>Your version of Orravix is up to date!</translation>
    </message>
    <message>
        <source>Eine neue Version Orravix %1 ist verfügbar</source>
        <translation>A new version Orravix %1 is available</translation>
    </message>
    <message>
        <source>Ein kostenfreies Update auf Orravix %1 ist verfügbar</source>
        <translation>A free update to Orravix %1 is available</translation>
    </message>
    <message>
        <source>Neue Version %1 verfügbar (installiert ist %2)</source>
        <translation>New version %1 available (%2 is installed)</translation>
    </message>
    <message>
        <source>Laden: %d%</source>
        <translation>Loading: %d%</translation>
    </message>
    <message>
        <source>Einstellung speichern</source>
        <translation>Save setting</translation>
    </message>
    <message>
        <source>Bezeichnung:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Eine Einstellung mit dieser Bezeichnung existiert bereits!
Überschreiben?</source>
        <translation>A setting of this name exists already!
Overwrite it?</translation>
    </message>
    <message>
        <source>Einstellung konnte nicht gespeichert werden!
Die Bezeichnung enthielt möglicherweise ein ungültiges Zeichen.</source>
        <translation>The setting could not be saved!
The name may contain a character that is not allowed.</translation>
    </message>
    <message>
        <source>Diese Einstellung wirklich löschen?</source>
        <translation>Really delete this setting?</translation>
    </message>
    <message>
        <source>Farbauswahl</source>
        <translation>Choose colour</translation>
    </message>
    <message>
        <source>Sounddatei einfügen</source>
        <translation>Insert sound file</translation>
    </message>
    <message>
        <source>Sounddateien (*.mp3);;Alle Dateien (*)</source>
        <translation>Sound files (*.mp3);;All files (*)</translation>
    </message>
    <message>
        <source>Bilddatei einfügen</source>
        <translation>Insert image file</translation>
    </message>
    <message>
        <source>Bilddateien (*.jpg *.gif *.png);;Alle Dateien (*)</source>
        <translation>Image files (*.jpg *.gif *.png);;All files (*)</translation>
    </message>
    <message>
        <source>Interaktives 3D-Panorama</source>
        <translation>Interactive 3D panorama</translation>
    </message>
    <message>
        <source>Flaches 2D-Zoom-Bild</source>
        <translation>Flat 2D zoom image</translation>
    </message>
    <message>
        <source>%dx%d Pixel</source>
        <translation>%dx%d pixels</translation>
    </message>
    <message>
        <source>%.2f Megapixel</source>
        <translation>%.2f megapixels</translation>
    </message>
    <message>
        <source>Interaktives Panorama/Zoom-Bild speichern...</source>
        <translation>Save interactive panorama/zoom image...</translation>
    </message>
    <message>
        <source>Webseite mit interaktivem Panorama/Zoom-Bild (*.html)</source>
        <translation>Web page with an interactive panorama/zoom image (*.html)</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Die HTML5-Ausgabe speziell für Mobilgeräte ohne Flash kann, teils technisch bedingt, nur einen Teil des Funktionsumfangs der Flash-Ausgabe anbieten.
Es wird JavaScript/CSS3/WebGl des Browsers genutzt. Für virtuelle Touren sind nur Bitmap-Hotspots möglich und es fehlen in der HTML5-Variante die Toolbar, Tooltips, Textboxen und Lens Flares.</source>
        <translation>The HTML5 output for mobile devices without Flash can, partly for technical reasons, offer only part of the features of the Flash output.
It uses the browser's JavaScript/CSS3/WebGL. Virtual tours can only have bitmap hotspots, and the HTML5 version lacks the toolbar, tooltips, text boxes and lens flares.</translation>
    </message>
    <message>
        <source>Der Dateiname %1 ist für eine Datei des Viewers reserviert.
Bitte wählen Sie einen anderen Namen.</source>
        <translation>The file name %1 is reserved for a viewer file.
Please choose another name.</translation>
    </message>
    <message>
        <source>%ls besteht bereits.
Möchten Sie sie ersetzen?</source>
        <translation>%ls already exists.
Do you want to replace it?</translation>
    </message>
    <message>
        <source>            (%d KB)
</source>
        <translation>            (%d KB)
</translation>
    </message>
    <message>
        <source>Bilddaten: </source>
        <translation>Image data: </translation>
    </message>
    <message>
        <source>Die Dateien für das interaktive Panorama/Zoom-Bild wurden erfolgreich gespeichert!
Im Ordner %ls wurden folgende Dateien erstellt:
%lsGesamtgröße der Dateien: %d KB

Jetzt im Browser anzeigen?</source>
        <translation>The files of the interactive panorama/zoom image were saved!
The following files were created in the folder %ls:
%lsTotal size of the files: %d KB

Show in the browser now?</translation>
    </message>
    <message>
        <source>Die Datei %ls kann nicht geschrieben werden!</source>
        <translation>The file %ls cannot be written!</translation>
    </message>
    <message>
        <source>Folgende Dateien wurden nicht in das Paket übernommen:%1</source>
        <translation>These files were not taken into the package:%1</translation>
    </message>
    <message>
        <source>nicht gefunden</source>
        <translation>not found</translation>
    </message>
    <message>
        <source>ein Ordner</source>
        <translation>a folder</translation>
    </message>
    <message>
        <source>keine gewöhnliche Datei</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>kein Bild im Format JPEG, PNG, TIFF oder PSD</source>
        <translation>not a JPEG, PNG, TIFF or PSD image</translation>
    </message>
    <message>
        <source>Kopieren fehlgeschlagen</source>
        <translation>copy failed</translation>
    </message>
    <message>
        <source>Lizenz.txt</source>
        <translation>Licence.txt</translation>
    </message>
    <message>
        <source>Ergebnis: %1 x %2 Pixel</source>
        <translation>Result: %1 x %2 pixels</translation>
    </message>
    <message>
        <source>Qualität der Bildauflösung für
diese Ausschnittsgröße: %1</source>
        <translation>Image resolution quality for
this crop size: %1</translation>
    </message>
    <message>
        <source>Vert. Bildwinkel (VFOV): %1</source>
        <translation>Vert. field of view (VFOV): %1</translation>
    </message>
    <message>
        <source>Ausgangsgröße: %1 x %2 Pixel</source>
        <translation>Source size: %1 x %2 pixels</translation>
    </message>
    <message>
        <source>Ansicht: 1:%1</source>
        <translation>View: 1:%1</translation>
    </message>
    <message>
        <source>Ansicht: %1:1</source>
        <translation>View: %1:1</translation>
    </message>
    <message>
        <source>Nicht genügend Speicher, um das Bild zu erstellen.</source>
        <translation>Not enough memory to create the image.</translation>
    </message>
    <message>
        <source>Fehler beim Speichern! Datenträger voll oder schreibgeschützt!</source>
        <translation>Error while saving! The disk is full or write-protected!</translation>
    </message>
    <message>
        <source>Sichtfeld einstellen...</source>
        <translation>Set field of view...</translation>
    </message>
    <message>
        <source>Fehler beim Drucken</source>
        <translation>Printing error</translation>
    </message>
    <message>
        <source>Es ist keine Seite zum Drucken ausgewählt!</source>
        <translation>No page is selected for printing!</translation>
    </message>
    <message>
        <source>Drucken...</source>
        <translation>Print...</translation>
    </message>
    <message>
        <source>PDF (*.pdf)</source>
        <translation>PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Millimeter</source>
        <translation>Millimetres</translation>
    </message>
    <message>
        <source>Links-oben</source>
        <translation>Top left</translation>
    </message>
    <message>
        <source>Links-Mitte</source>
        <translation>Middle left</translation>
    </message>
    <message>
        <source>Links-unten</source>
        <translation>Bottom left</translation>
    </message>
    <message>
        <source>Mitte-oben</source>
        <translation>Top centre</translation>
    </message>
    <message>
        <source>Zentriert</source>
        <translation>Centred</translation>
    </message>
    <message>
        <source>Mitte-unten</source>
        <translation>Bottom centre</translation>
    </message>
    <message>
        <source>Rechts-oben</source>
        <translation>Top right</translation>
    </message>
    <message>
        <source>Rechts-Mitte</source>
        <translation>Middle right</translation>
    </message>
    <message>
        <source>Rechts-unten</source>
        <translation>Bottom right</translation>
    </message>
    <message>
        <source>Diese Seite drucken</source>
        <translation>Print this page</translation>
    </message>
    <message>
        <source>Seitenzahl: %1 x %2 Seiten</source>
        <translation>Pages: %1 x %2</translation>
    </message>
    <message>
        <source>%1 Seite(n) ausgewählt</source>
        <translation>%1 page(s) selected</translation>
    </message>
</context>
<context>
    <name>ImageManageWidget</name>
    <message>
        <source>Vollbild-Fischauge (fullframe)</source>
        <translation>Full-frame fisheye (fullframe)</translation>
    </message>
    <message>
        <source>Rundbild-Fischauge (circular)</source>
        <translation>Circular fisheye (circular)</translation>
    </message>
    <message>
        <source>Regulär</source>
        <translation>Regular</translation>
    </message>
    <message>
        <source>%1 bei %2</source>
        <translation>%1 at %2</translation>
    </message>
    <message>
        <source>%1 Pixel (%2 Bit)</source>
        <translation>%1 pixels (%2 bits)</translation>
    </message>
    <message>
        <source>Name: </source>
        <translation>Name: </translation>
    </message>
    <message>
        <source>Brennweite: </source>
        <translation>Focal length: </translation>
    </message>
    <message>
        <source>Belichtung: </source>
        <translation>Exposure: </translation>
    </message>
    <message>
        <source>ISO: </source>
        <translation>ISO: </translation>
    </message>
    <message>
        <source>Abmessungen: </source>
        <translation>Dimensions: </translation>
    </message>
    <message>
        <source>Aufnahmedatum: </source>
        <translation>Date taken: </translation>
    </message>
    <message>
        <source>Name &amp;nbsp;</source>
        <translation>Name &amp;nbsp;</translation>
    </message>
    <message>
        <source>Brennweite &amp;nbsp;</source>
        <translation>Focal length &amp;nbsp;</translation>
    </message>
    <message>
        <source>Belichtung &amp;nbsp;</source>
        <translation>Exposure &amp;nbsp;</translation>
    </message>
    <message>
        <source>ISO &amp;nbsp;</source>
        <translation>ISO &amp;nbsp;</translation>
    </message>
    <message>
        <source>Abmessungen &amp;nbsp;</source>
        <translation>Dimensions &amp;nbsp;</translation>
    </message>
    <message>
        <source>Aufnahmedatum &amp;nbsp;</source>
        <translation>Date taken &amp;nbsp;</translation>
    </message>
    <message>
        <source>x-Offset &amp;nbsp;</source>
        <translation>x offset &amp;nbsp;</translation>
    </message>
    <message>
        <source>y-Offset &amp;nbsp;</source>
        <translation>y offset &amp;nbsp;</translation>
    </message>
    <message>
        <source>Objektiv-Typ &amp;nbsp;</source>
        <translation>Lens type &amp;nbsp;</translation>
    </message>
    <message>
        <source>Brennweite (berechnet) &amp;nbsp;</source>
        <translation>Focal length (computed) &amp;nbsp;</translation>
    </message>
    <message>
        <source>HFoV &amp;nbsp;</source>
        <translation>HFoV &amp;nbsp;</translation>
    </message>
    <message>
        <source>Yaw &amp;nbsp;</source>
        <translation>Yaw &amp;nbsp;</translation>
    </message>
    <message>
        <source>Pitch &amp;nbsp;</source>
        <translation>Pitch &amp;nbsp;</translation>
    </message>
    <message>
        <source>Roll &amp;nbsp;</source>
        <translation>Roll &amp;nbsp;</translation>
    </message>
    <message>
        <source>Korrektur-Wert &amp;nbsp;</source>
        <translation>Correction value &amp;nbsp;</translation>
    </message>
    <message>
        <source>Vignettierung</source>
        <translation>Vignetting</translation>
    </message>
    <message>
        <source>v1 &amp;nbsp;</source>
        <translation>v1 &amp;nbsp;</translation>
    </message>
    <message>
        <source>v2 &amp;nbsp;</source>
        <translation>v2 &amp;nbsp;</translation>
    </message>
    <message>
        <source>v3 &amp;nbsp;</source>
        <translation>v3 &amp;nbsp;</translation>
    </message>
    <message>
        <source>Linsen-Parameter</source>
        <translation>Lens parameters</translation>
    </message>
    <message>
        <source>a &amp;nbsp;</source>
        <translation>a &amp;nbsp;</translation>
    </message>
    <message>
        <source>b &amp;nbsp;</source>
        <translation>b &amp;nbsp;</translation>
    </message>
    <message>
        <source>c &amp;nbsp;</source>
        <translation>c &amp;nbsp;</translation>
    </message>
    <message>
        <source>d &amp;nbsp;</source>
        <translation>d &amp;nbsp;</translation>
    </message>
    <message>
        <source>x-Shift &amp;nbsp;</source>
        <translation>x shift &amp;nbsp;</translation>
    </message>
    <message>
        <source>y-Shift &amp;nbsp;</source>
        <translation>y shift &amp;nbsp;</translation>
    </message>
</context>
<context>
    <name>ProjectTypeDialog</name>
    <message>
        <source>Neues Projekt - Aufgabe auswählen</source>
        <translation>New project - choose a task</translation>
    </message>
    <message>
        <source>Einreihiges Panorama erstellen</source>
        <translation>Create a single-row panorama</translation>
    </message>
    <message>
        <source>Mehrreihiges Panorama erstellen</source>
        <translation>Create a multi-row panorama</translation>
    </message>
    <message>
        <source>Dokument zusammenfügen</source>
        <translation>Join a document</translation>
    </message>
    <message>
        <source>Panoramabild importieren</source>
        <translation>Import a panorama image</translation>
    </message>
    <message>
        <source>Projekt laden</source>
        <translation>Load a project</translation>
    </message>
    <message>
        <source>Dieses Fenster nicht mehr anzeigen</source>
        <translation>Do not show this window again</translation>
    </message>
</context>
<context>
    <name>RotateDialog</name>
    <message>
        <source>Bild drehen</source>
        <translation>Rotate image</translation>
    </message>
    <message>
        <source>Winkel:</source>
        <translation>Angle:</translation>
    </message>
    <message>
        <source>°</source>
        <translation>°</translation>
    </message>
    <message>
        <source>Ränder automatisch beschneiden</source>
        <translation>Crop the borders automatically</translation>
    </message>
    <message>
        <source>Raster einblenden</source>
        <translation>Show grid</translation>
    </message>
</context>
<context>
    <name>SizeDialog</name>
    <message>
        <source>Panorama skalieren</source>
        <translation>Scale panorama</translation>
    </message>
    <message>
        <source>Neue Größe</source>
        <translation>New size</translation>
    </message>
    <message>
        <source>Seitenverhältnis beibehalten</source>
        <translation>Keep aspect ratio</translation>
    </message>
    <message>
        <source>Breite</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>x  Höhe</source>
        <translation>x  Height</translation>
    </message>
    <message>
        <source>Pixel</source>
        <translation>Pixels</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>Reale Abmessungen</source>
        <translation>Real dimensions</translation>
    </message>
    <message>
        <source>Dpi</source>
        <translation>dpi</translation>
    </message>
    <message>
        <source>Bei Auflösung von</source>
        <translation>At a resolution of</translation>
    </message>
</context>
<context>
    <name>ToolboxDialog</name>
    <message>
        <source>Werkzeuge</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>Vorheriges Bild/Vorherige Überlappung</source>
        <translation>Previous image/previous overlap</translation>
    </message>
    <message>
        <source>&lt;&lt;</source>
        <translation>&lt;&lt;</translation>
    </message>
    <message>
        <source>Nächstes Bild/Nächste Überlappung</source>
        <translation>Next image/next overlap</translation>
    </message>
    <message>
        <source>&gt;&gt;</source>
        <translation>&gt;&gt;</translation>
    </message>
    <message>
        <source>Zurücksetzen</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Fertig!</source>
        <translation>Done!</translation>
    </message>
    <message>
        <source>Einstellung laden</source>
        <translation>Load setting</translation>
    </message>
    <message>
        <source>Diese Einstellung speichern</source>
        <translation>Save this setting</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Fenster auf-/zuklappen</source>
        <translation>Expand/collapse the window</translation>
    </message>
    <message>
        <source>Auf-/Zuklappen</source>
        <translation>Expand/collapse</translation>
    </message>
    <message>
        <source>Bild %d:</source>
        <translation>Image %d:</translation>
    </message>
    <message>
        <source>Bild %d und %d:</source>
        <translation>Images %d and %d:</translation>
    </message>
    <message>
        <source>Offset X: %d  Y: %d Pixel</source>
        <translation>Offset X: %d  Y: %d pixels</translation>
    </message>
    <message>
        <source>Offset X: -  Y: - Pixel</source>
        <translation>Offset X: -  Y: - pixels</translation>
    </message>
    <message>
        <source>Bild %d und %d, Kachel %d</source>
        <translation>Images %d and %d, tile %d</translation>
    </message>
    <message>
        <source>Bild %d und %d</source>
        <translation>Images %d and %d</translation>
    </message>
    <message>
        <source>Bild %d</source>
        <translation>Image %d</translation>
    </message>
    <message>
        <source>Soll das Überblend-Verfahren für alle Bildüberlappungen geändert werden?</source>
        <translation>Change the blending method of all image overlaps?</translation>
    </message>
    <message>
        <source>Hinweis</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Soll diese Auswahl künftig immer voreingestellt sein?</source>
        <translation>Always preselect this choice from now on?</translation>
    </message>
    <message>
        <source>Frage</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>Kamera: %s %s</source>
        <translation>Camera: %s %s</translation>
    </message>
    <message>
        <source>Brennweite: %.2fmm ( = %.2fmm im KB-Format)</source>
        <translation>Focal length: %.2fmm ( = %.2fmm in 35mm format)</translation>
    </message>
    <message>
        <source>Brennweite: %.2fmm ( = ?? im 35mm-Format)</source>
        <translation>Focal length: %.2fmm ( = ?? in 35mm format)</translation>
    </message>
    <message>
        <source>Brennweite: %.2fmm ( = %.2fmm im 35mm-Format)</source>
        <translation>Focal length: %.2fmm ( = %.2fmm in 35mm format)</translation>
    </message>
    <message>
        <source>Unbekannte Kamera: %s; %s</source>
        <translation>Unknown camera: %s; %s</translation>
    </message>
    <message>
        <source>Keine EXIF-Information</source>
        <translation>No EXIF information</translation>
    </message>
    <message>
        <source>Panorama wird auf eine Kugelform projiziert</source>
        <translation>The panorama is projected onto a sphere</translation>
    </message>
    <message>
        <source>Panorama wird auf eine Zylinderform projiziert</source>
        <translation>The panorama is projected onto a cylinder</translation>
    </message>
    <message>
        <source>( HFOV: %.2f° )</source>
        <translation>( HFOV: %.2f° )</translation>
    </message>
    <message>
        <source>Brennweite</source>
        <translation>Focal length</translation>
    </message>
    <message>
        <source>Brennweite (35mm-Kleinbild-Äquivalent)</source>
        <translation>Focal length (35mm equivalent)</translation>
    </message>
    <message>
        <source>Einstellung speichern</source>
        <translation>Save setting</translation>
    </message>
    <message>
        <source>Bezeichnung:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Eine Einstellung mit dieser Bezeichnung existiert bereits!
Überschreiben?</source>
        <translation>A setting of this name exists already!
Overwrite it?</translation>
    </message>
    <message>
        <source>Einstellung konnte nicht gespeichert werden!
Die Bezeichnung enthielt möglicherweise ein ungültiges Zeichen.</source>
        <translation>The setting could not be saved!
The name may contain a character that is not allowed.</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Grafik %d:</source>
        <translation>Graphic %d:</translation>
    </message>
    <message>
        <source>X:</source>
        <translation>X:</translation>
    </message>
    <message>
        <source>Y:</source>
        <translation>Y:</translation>
    </message>
    <message>
        <source>Yaw:</source>
        <translation>Yaw:</translation>
    </message>
    <message>
        <source>Pitch:</source>
        <translation>Pitch:</translation>
    </message>
    <message>
        <source>Größe: %.2f Megapixel</source>
        <translation>Size: %.2f megapixels</translation>
    </message>
    <message>
        <source>Hinweis: Größen über %d Megapixel können nur direkt als Bild auf Festplatte ausgegeben werden!</source>
        <translation>Note: sizes above %d megapixels can only be written directly to disk as an image!</translation>
    </message>
    <message>
        <source>Sichtfeld: %.1f° x %.1f°</source>
        <translation>Field of view: %.1f° x %.1f°</translation>
    </message>
    <message>
        <source>Das Ziellaufwerk unterstützt keine Dateien größer 2 Gigabyte und kann das zu speichernde Bild nicht aufnehmen!</source>
        <translation>The target drive does not support files larger than 2 gigabytes and cannot hold the image to be saved!</translation>
    </message>
    <message>
        <source>Fehler!</source>
        <translation>Error!</translation>
    </message>
    <message>
        <source>Das Berechnen wurde abgebrochen. Das Projekt ist unverändert.</source>
        <translation>The computation was cancelled. The project is unchanged.</translation>
    </message>
    <message>
        <source>Bilinear</source>
        <translation>Bilinear</translation>
    </message>
    <message>
        <source>Bikubisch</source>
        <translation>Bicubic</translation>
    </message>
    <message>
        <source>Statisches Multiband (Standard)</source>
        <translation>Static multiband (standard)</translation>
    </message>
    <message>
        <source>Adaptives Multiband (Anti-Ghost)</source>
        <translation>Adaptive multiband (anti-ghost)</translation>
    </message>
    <message>
        <source>Sphärisch (Equirectangular)</source>
        <translation>Spherical (equirectangular)</translation>
    </message>
    <message>
        <source>Zylindrisch</source>
        <translation>Cylindrical</translation>
    </message>
    <message>
        <source>Farbe ergänzen</source>
        <translation>Fill in colour</translation>
    </message>
    <message>
        <source>Einfache Randerweiterung</source>
        <translation>Simple border extension</translation>
    </message>
    <message>
        <source>Variante %1</source>
        <translation>Variant %1</translation>
    </message>
    <message>
        <source>Brennweite einstellen</source>
        <translation>Set the focal length</translation>
    </message>
    <message>
        <source>Brennweite und Horizont einstellen</source>
        <translation>Set the focal length and the horizon</translation>
    </message>
    <message>
        <source>Um Bilder korrekt zusammenzufügen, müssen die Kamera-Brennweite und evtl. vorhandene Linsenverzeichnung beachtet werden.</source>
        <translation>To join images correctly, the camera's focal length and any lens distortion must be taken into account.</translation>
    </message>
    <message>
        <source>Um Bilder korrekt zusammenzufügen, müssen die Kamera-Brennweite, evtl. vorhandene Linsenverzeichnung und die Lage des Horizonts beachtet werden.</source>
        <translation>To join images correctly, the camera's focal length, any lens distortion and the position of the horizon must be taken into account.</translation>
    </message>
    <message>
        <source>Bildausrichtung bearbeiten</source>
        <translation>Edit the image alignment</translation>
    </message>
    <message>
        <source>Sie können mit der Maus ein Bild greifen und verschieben oder an den Ecken drehen.</source>
        <translation>You can grab an image with the mouse and move it, or rotate it at its corners.</translation>
    </message>
    <message>
        <source>Sie können durch einen Mausklick den Überlappungsbereich zweier Bilder auswählen und diesen durch Ziehen mit der Maus verschieben.</source>
        <translation>You can select the overlap of two images with a mouse click and move it by dragging with the mouse.</translation>
    </message>
    <message>
        <source>Detailanpassungen</source>
        <translation>Detail adjustments</translation>
    </message>
    <message>
        <source>Korrigieren Sie Details, indem Sie eine Kachel im Überlappungsbereich markieren und die Bildteile mit der Maus zueinander verschieben. Alternativ kann mit dem Steuerkreuz im Dialog pixelgenau verschoben werden.</source>
        <translation>Correct details by marking a tile in the overlap and moving the image parts against each other with the mouse. Alternatively, the arrow pad in the dialog moves them pixel by pixel.</translation>
    </message>
    <message>
        <source>Helligkeitskorrekturen</source>
        <translation>Brightness corrections</translation>
    </message>
    <message>
        <source>Im oberen Teil des Fensters kann die automatische Korrektur sowie die Helligkeit des Gesamtbildes eingestellt werden. Das Gleiche ist im unteren Teil für die Einzelbilder möglich.</source>
        <translation>The upper part of the window sets the automatic correction and the brightness of the whole image. The lower part does the same for the single images.</translation>
    </message>
    <message>
        <source>Überblendungen bearbeiten</source>
        <translation>Edit blendings</translation>
    </message>
    <message>
        <source>Sie können den Überblendbereich durch Ziehen der Markierungslinien verändern. Dadurch können z.B. Duplikate ausgeblendet werden, die etwa durch fahrende Autos oder laufende Personen entstehen.</source>
        <translation>You can change the blending zone by dragging the marker lines. This hides, for example, duplicates caused by moving cars or walking people.</translation>
    </message>
    <message>
        <source>Bild beschneiden</source>
        <translation>Crop image</translation>
    </message>
    <message>
        <source>An den Markierungslinien kann die Fläche des Bildes eingestellt werden. An den Ecken kann der Bereich gedreht werden.</source>
        <translation>The marker lines set the area of the image. The area can be rotated at its corners.</translation>
    </message>
    <message>
        <source>Panorama fertigstellen</source>
        <translation>Finish the panorama</translation>
    </message>
    <message>
        <source>An den Markierungslinien kann die Fläche des Panoramas eingestellt werden.
Das Panoramabild wird dann in hoher Qualität berechnet.</source>
        <translation>The marker lines set the area of the panorama.
The panorama image is then computed in high quality.</translation>
    </message>
    <message>
        <source>Fertigstellen</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>An den Markierungslinien kann die Fläche des Bildes eingestellt werden. An den Ecken kann der Bereich gedreht werden.
Das Bild wird dann in hoher Qualität berechnet.</source>
        <translation>The marker lines set the area of the image. The area can be rotated at its corners.
The image is then computed in high quality.</translation>
    </message>
    <message>
        <source>An den Markierungslinien kann die Fläche des Panoramas eingestellt werden.
Das Panoramabild wird anschließend fertiggestellt.</source>
        <translation>The marker lines set the area of the panorama.
The panorama image is then finished.</translation>
    </message>
    <message>
        <source>An den Markierungslinien kann die Fläche des Panoramas eingestellt werden. An den Ecken kann der Bereich gedreht werden.
Das Panoramabild wird dann in hoher Qualität berechnet.</source>
        <translation>The marker lines set the area of the panorama. The area can be rotated at its corners.
The panorama image is then computed in high quality.</translation>
    </message>
    <message>
        <source>Hotspots bearbeiten</source>
        <translation>Edit hotspots</translation>
    </message>
    <message>
        <source>Hotspots werden in interaktive Panoramen eingebettet. Ein Hotspot ist ein Bereich oder eine Grafik mit einer Verknüpfung auf eine Webseite oder ein anderes Panorama. Geben Sie als URL die Ziel-Adresse und ggf. eine kurze Beschreibung an.</source>
        <translation>Hotspots are embedded in interactive panoramas. A hotspot is an area or a graphic linked to a web page or another panorama. Enter the target address as URL and, if you like, a short description.</translation>
    </message>
    <message>
        <source>Horizont begradigen</source>
        <translation>Straighten the horizon</translation>
    </message>
    <message>
        <source>Sie können mit der Maus das Panorama verschieben und drehen. Bringen Sie das Panorama in eine Position, bei der alle vertikalen Elemente im Bild senkrecht verlaufen und der Horizont auf der Markierung liegt.</source>
        <translation>You can move and rotate the panorama with the mouse. Bring it into a position in which every vertical element of the image runs upright and the horizon lies on the marker.</translation>
    </message>
    <message>
        <source>Grafiken einfügen</source>
        <translation>Insert graphics</translation>
    </message>
    <message>
        <source>Sie können hier Bilddateien, wie z.B. Logos, in das Panoramabild einfügen. Die eingefügten Grafiken werden anschließend beim Berechnen/Zuschneiden in das Bild integriert.</source>
        <translation>Here you can insert image files, such as logos, into the panorama image. The inserted graphics become part of the image when it is computed/cropped.</translation>
    </message>
    <message>
        <source>Digitalkamera</source>
        <translation>Digital camera</translation>
    </message>
    <message>
        <source>Analog 35mm-Film</source>
        <translation>35mm film</translation>
    </message>
    <message>
        <source>APS Panorama</source>
        <translation>APS Panorama</translation>
    </message>
    <message>
        <source>APS HD</source>
        <translation>APS HD</translation>
    </message>
    <message>
        <source>APS Classic</source>
        <translation>APS Classic</translation>
    </message>
    <message>
        <source>Andere Filmgröße</source>
        <translation>Other film size</translation>
    </message>
    <message>
        <source>Regulär  (keine Verzeichnung)</source>
        <translation>Regular  (no distortion)</translation>
    </message>
    <message>
        <source>Regulär  (geringe Verzeichnung)</source>
        <translation>Regular  (slight distortion)</translation>
    </message>
    <message>
        <source>Regulär  (starke Verzeichnung)</source>
        <translation>Regular  (strong distortion)</translation>
    </message>
    <message>
        <source>Vollbild-Fischauge</source>
        <translation>Full-frame fisheye</translation>
    </message>
    <message>
        <source>Rundbild-Fischauge</source>
        <translation>Circular fisheye</translation>
    </message>
    <message>
        <source>Niedrig (schnell)</source>
        <translation>Low (fast)</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Hoch</source>
        <translation>High</translation>
    </message>
    <message>
        <source>Sehr Hoch (langsam)</source>
        <translation>Very high (slow)</translation>
    </message>
    <message>
        <source>Keiner</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Einzoomen</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>Überblenden</source>
        <translation>Cross-fade</translation>
    </message>
    <message>
        <source>Einzoomen und Überblenden</source>
        <translation>Zoom in and cross-fade</translation>
    </message>
    <message>
        <source>Pfeil nach oben (nur Flash)</source>
        <translation>Arrow up (Flash only)</translation>
    </message>
    <message>
        <source>Pfeil nach rechts (nur Flash)</source>
        <translation>Arrow right (Flash only)</translation>
    </message>
    <message>
        <source>Pfeil nach unten (nur Flash)</source>
        <translation>Arrow down (Flash only)</translation>
    </message>
    <message>
        <source>Pfeil nach links (nur Flash)</source>
        <translation>Arrow left (Flash only)</translation>
    </message>
    <message>
        <source>Ellipse (nur Flash)</source>
        <translation>Ellipse (Flash only)</translation>
    </message>
    <message>
        <source>Freiform (nur Flash)</source>
        <translation>Freeform (Flash only)</translation>
    </message>
    <message>
        <source>Bitmap (Flash/HTML5)</source>
        <translation>Bitmap (Flash/HTML5)</translation>
    </message>
</context>
<context>
    <name>alignMrWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Aktuelles Bild</source>
        <translation>Current image</translation>
    </message>
    <message>
        <source>Bild x:</source>
        <translation>Image x:</translation>
    </message>
    <message>
        <source>Position:</source>
        <translation>Position:</translation>
    </message>
    <message>
        <source>Yaw:</source>
        <translation>Yaw:</translation>
    </message>
    <message>
        <source>°</source>
        <translation>°</translation>
    </message>
    <message>
        <source>Pitch:</source>
        <translation>Pitch:</translation>
    </message>
    <message>
        <source>Roll:</source>
        <translation>Roll:</translation>
    </message>
</context>
<context>
    <name>alignWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Aktuelle Überlappung</source>
        <translation>Current overlap</translation>
    </message>
    <message>
        <source>Bild x und y:</source>
        <translation>Images x and y:</translation>
    </message>
    <message>
        <source>Horizontal:</source>
        <translation>Horizontal:</translation>
    </message>
    <message>
        <source>Vertikal:</source>
        <translation>Vertical:</translation>
    </message>
</context>
<context>
    <name>blendWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Aktuelle Überlappung</source>
        <translation>Current overlap</translation>
    </message>
    <message>
        <source>Bild x und y:</source>
        <translation>Images x and y:</translation>
    </message>
    <message>
        <source>Breite Überblendung (%):</source>
        <translation>Blending width (%):</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Position Überblendung:</source>
        <translation>Blending position:</translation>
    </message>
    <message>
        <source>Überblenden:</source>
        <translation>Blending:</translation>
    </message>
    <message>
        <source>Das Standardvefahren bietet ein hochwertiges und sehr schnelles Überblenden, das adaptive Verfahren analysisiert den Bildinhalt und vermeidet Fehler bei bewegten Objekten (Geisterbilder)</source>
        <translation>The standard method blends quickly and in high quality; the adaptive method analyses the image content and avoids faults with moving objects (ghosts)</translation>
    </message>
    <message>
        <source>Das Standardverfahren bietet ein hochwertiges und schnelles Überblenden, das adaptive Verfahren analysiert den Bildinhalt und vermeidet Fehler bei bewegten Objekten (Geisterbilder)</source>
        <translation>The standard method blends quickly and in high quality; the adaptive method analyses the image content and avoids faults with moving objects (ghosts)</translation>
    </message>
</context>
<context>
    <name>detailsWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Details bearbeiten</source>
        <translation>Edit details</translation>
    </message>
    <message>
        <source>Bild 1 und 2, Kachel 1</source>
        <translation>Images 1 and 2, tile 1</translation>
    </message>
    <message>
        <source>Kachel verschieben:</source>
        <translation>Move tile:</translation>
    </message>
    <message>
        <source>Kachelpaar vertikal zueinander verschieben</source>
        <translation>Move the tile pair vertically against each other</translation>
    </message>
    <message>
        <source>Kachelpaar horizontal zueinander verschieben</source>
        <translation>Move the tile pair horizontally against each other</translation>
    </message>
    <message>
        <source>Position des aktuellen Kachelpaares zurücksetzen</source>
        <translation>Reset the position of the current tile pair</translation>
    </message>
    <message>
        <source>Vorherige</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Vorherige Kachel</source>
        <translation>Previous tile</translation>
    </message>
    <message>
        <source>Nächste</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Nächste Kachel</source>
        <translation>Next tile</translation>
    </message>
    <message>
        <source>Offset X: 0 Y: 0 Pixel</source>
        <translation>Offset X: 0 Y: 0 pixels</translation>
    </message>
    <message>
        <source>Alle Kacheln auf 0/0</source>
        <translation>All tiles to 0/0</translation>
    </message>
    <message>
        <source>Alle Kacheln auf Nullstellung setzen</source>
        <translation>Set every tile to zero</translation>
    </message>
    <message>
        <source>Kacheln zurücksetzen</source>
        <translation>Reset tiles</translation>
    </message>
    <message>
        <source>Alle Kacheln in aktueller Überlappung auf Ausgangsposition zurücksetzen</source>
        <translation>Reset every tile of the current overlap to its starting position</translation>
    </message>
    <message>
        <source>Differenz-Ansicht zeigen</source>
        <translation>Show difference view</translation>
    </message>
</context>
<context>
    <name>exposureWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Helligkeitskorrektur Panorama</source>
        <translation>Panorama brightness correction</translation>
    </message>
    <message>
        <source>Automatische Korrektur</source>
        <translation>Automatic correction</translation>
    </message>
    <message>
        <source>Korrekturstärke</source>
        <translation>Correction strength</translation>
    </message>
    <message>
        <source>0%</source>
        <translation>0%</translation>
    </message>
    <message>
        <source>100%</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>Gesamthelligkeit</source>
        <translation>Overall brightness</translation>
    </message>
    <message>
        <source>Dunkler</source>
        <translation>Darker</translation>
    </message>
    <message>
        <source>Heller</source>
        <translation>Brighter</translation>
    </message>
    <message>
        <source>Helligkeitsabgleich der Einzelbilder</source>
        <translation>Brightness matching of the single images</translation>
    </message>
    <message>
        <source>Automatisches Abgleichen</source>
        <translation>Automatic matching</translation>
    </message>
    <message>
        <source>Bild 1</source>
        <translation>Image 1</translation>
    </message>
    <message>
        <source>Helligkeit des Einzelbildes</source>
        <translation>Brightness of the single image</translation>
    </message>
    <message>
        <source>Bildrahmen ausblenden</source>
        <translation>Hide image frames</translation>
    </message>
</context>
<context>
    <name>focalWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Brennweite (35mm-Kleinbild-Äquivalent)</source>
        <translation>Focal length (35mm equivalent)</translation>
    </message>
    <message>
        <source>Brennweite unbekannt (Automatik)</source>
        <translation>Focal length unknown (automatic)</translation>
    </message>
    <message>
        <source>Brennweite geschätzt</source>
        <translation>Focal length estimated</translation>
    </message>
    <message>
        <source>Genaue Brennweite bekannt</source>
        <translation>Exact focal length known</translation>
    </message>
    <message>
        <source>Brennweite:</source>
        <translation>Focal length:</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>±</source>
        <translation>±</translation>
    </message>
    <message>
        <source>Suchbereich um geschätzte Brennweite</source>
        <translation>Search range around the estimated focal length</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>( HFOV: - )</source>
        <translation>( HFOV: - )</translation>
    </message>
    <message>
        <source>Horizontales Sichtfeld (Field-of-View)</source>
        <translation>Horizontal field of view</translation>
    </message>
    <message>
        <source>Exif-Brennweite verwenden</source>
        <translation>Use the EXIF focal length</translation>
    </message>
    <message>
        <source>Es wird die Brennweite aus den EXIF-Daten der Kamera verwendet.</source>
        <translation>The focal length from the camera's EXIF data is used.</translation>
    </message>
    <message>
        <source>Kamera und Objektiv</source>
        <translation>Camera and lens</translation>
    </message>
    <message>
        <source>Kamera:</source>
        <translation>Camera:</translation>
    </message>
    <message>
        <source>Kameratyp bzw. das Filmformat einstellen</source>
        <translation>Set the camera type or the film format</translation>
    </message>
    <message>
        <source>Neue Kamera...</source>
        <translation>New camera...</translation>
    </message>
    <message>
        <source>Daten dieser Kamera in Datenbank eintragen. So kann zur Berechnung die EXIF-Brennweite verwendet werden.</source>
        <translation>Enter this camera's data into the database, so that the EXIF focal length can be used for the computation.</translation>
    </message>
    <message>
        <source>Filmgröße:</source>
        <translation>Film size:</translation>
    </message>
    <message>
        <source>Breite des Films</source>
        <translation>Width of the film</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>Höhe des Films</source>
        <translation>Height of the film</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Objektiv:</source>
        <translation>Lens:</translation>
    </message>
    <message>
        <source>Vignettierungskorrektur</source>
        <translation>Vignetting correction</translation>
    </message>
    <message>
        <source>Korrigiert einen Helligkeitsabfall zum Rand der Bilder hin, den manche Objektive deutlich sichtbar aufweisen</source>
        <translation>Corrects a fall-off in brightness towards the image borders that some lenses show clearly</translation>
    </message>
    <message>
        <source>Objektivvorsatz:</source>
        <translation>Lens converter:</translation>
    </message>
    <message>
        <source>Faktor einer Zusatzlinse manuell eingeben. Markieren falls dies nicht in EXIF-Brennweite berücksichtigt wird.</source>
        <translation>Enter the factor of an additional lens by hand. Tick it if the EXIF focal length does not take it into account.</translation>
    </message>
    <message>
        <source>Brennweitenfaktor der Zusatzlinse</source>
        <translation>Focal length factor of the additional lens</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Weitwinkel- oder Tele-Konverter</source>
        <translation>Wide-angle or tele converter</translation>
    </message>
    <message>
        <source>Kreisförmig zuschneiden...</source>
        <translation>Crop to a circle...</translation>
    </message>
    <message>
        <source>Kreisförmige Fischaugenbilder beschneiden</source>
        <translation>Crop circular fisheye images</translation>
    </message>
    <message>
        <source>Projektion</source>
        <translation>Projection</translation>
    </message>
    <message>
        <source>Schema der Projektion beim Erstellen und Betrachten</source>
        <translation>Scheme of the projection when creating and viewing</translation>
    </message>
    <message>
        <source>Panorama wird auf eine Zylinderform projiziert.</source>
        <translation>The panorama is projected onto a cylinder.</translation>
    </message>
    <message>
        <source>Zylindrisch</source>
        <translation>Cylindrical</translation>
    </message>
    <message>
        <source>Sphärisch</source>
        <translation>Spherical</translation>
    </message>
    <message>
        <source>Lage des Horizonts</source>
        <translation>Position of the horizon</translation>
    </message>
    <message>
        <source>Der Horizont ist die Linie an der sich bei flacher Ebene Himmel und Erde treffen. Die Lage abschätzen, falls er durch Erhebungen verdeckt ist.</source>
        <translation>The horizon is the line where sky and earth meet over flat ground. Estimate its position if it is hidden by hills.</translation>
    </message>
    <message>
        <source>% Bildhöhe</source>
        <translation>% of height</translation>
    </message>
    <message>
        <source>Erweiterte Einstellungen</source>
        <translation>Advanced settings</translation>
    </message>
    <message>
        <source>Qualität der Bilderkennung:</source>
        <translation>Image recognition quality:</translation>
    </message>
    <message>
        <source>Qualität und Aufwand bei der automatischen Bildausrichtung für mehrreihige Panoramen.</source>
        <translation>Quality and effort of the automatic image alignment of multi-row panoramas.</translation>
    </message>
    <message>
        <source>Kontrollpunkte automatisch optimieren</source>
        <translation>Optimise control points automatically</translation>
    </message>
    <message>
        <source>Schlechte Kontrollpunkte automatisch entfernen und Ausrichtung optimieren</source>
        <translation>Remove bad control points automatically and optimise the alignment</translation>
    </message>
</context>
<context>
    <name>horizonWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Horizont begradigen</source>
        <translation>Straighten the horizon</translation>
    </message>
    <message>
        <source>90° nach Rechts Drehen</source>
        <translation>Rotate 90° right</translation>
    </message>
    <message>
        <source>180° Drehen</source>
        <translation>Rotate 180°</translation>
    </message>
    <message>
        <source>90° nach Links Drehen</source>
        <translation>Rotate 90° left</translation>
    </message>
    <message>
        <source>Automatischer Horizont</source>
        <translation>Automatic horizon</translation>
    </message>
    <message>
        <source>Beschränke auf horizontales Verschieben</source>
        <translation>Restrict to horizontal movement</translation>
    </message>
</context>
<context>
    <name>hotspotsWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Hotspots und Lens Flares bearbeiten</source>
        <translation>Edit hotspots and lens flares</translation>
    </message>
    <message>
        <source>Neuer Hotspot...</source>
        <translation>New hotspot...</translation>
    </message>
    <message>
        <source>Eine Verknüpfung auf ein anderes Panorama oder Webseite einfügen</source>
        <translation>Insert a link to another panorama or a web page</translation>
    </message>
    <message>
        <source>Neues Lens Flare...</source>
        <translation>New lens flare...</translation>
    </message>
    <message>
        <source>Eine künstliche Linsenreflektion einfügen (im Orravix Viewer sichtbar)</source>
        <translation>Insert an artificial lens reflection (visible in the Orravix Viewer)</translation>
    </message>
    <message>
        <source>Löschen</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Form:</source>
        <translation>Shape:</translation>
    </message>
    <message>
        <source>Eigenschaften Hotspot</source>
        <translation>Hotspot properties</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Ziel-URL: Adresse der zu öffnenden Webseite oder die XML-Parameterdatei eines anderen Panoramas</source>
        <translation>Target URL: address of the web page to open or the XML parameter file of another panorama</translation>
    </message>
    <message>
        <source>HTML-Target (Zielframe/neues Fenster):</source>
        <translation>HTML target (target frame/new window):</translation>
    </message>
    <message>
        <source>Beim Öffnen einer Webseite das HTML-Target wie z.B. '_blank' eintragen. Ist das Ziel ein anderes Panorama 'myself' eintragen.</source>
        <translation>When opening a web page, enter the HTML target such as '_blank'. If the target is another panorama, enter 'myself'.</translation>
    </message>
    <message>
        <source>Bezeichnung:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Tooltips zum Hotspot können neben Text auch die HTML-Elemente &lt;b&gt;, &lt;i&gt;, &lt;br&gt;, &lt;font&gt;, &lt;li&gt; und &lt;img&gt; enthalten</source>
        <translation>Besides text, hotspot tooltips may contain the HTML elements &lt;b&gt;, &lt;i&gt;, &lt;br&gt;, &lt;font&gt;, &lt;li&gt; and &lt;img&gt;</translation>
    </message>
    <message>
        <source>Füllfarbe:</source>
        <translation>Fill colour:</translation>
    </message>
    <message>
        <source>Rahmenfarbe:</source>
        <translation>Frame colour:</translation>
    </message>
    <message>
        <source>Darstellung:</source>
        <translation>Display:</translation>
    </message>
    <message>
        <source>Schwebend</source>
        <translation>Floating</translation>
    </message>
    <message>
        <source>Eingebettet</source>
        <translation>Embedded</translation>
    </message>
    <message>
        <source>Effekt beim Öffnen eines Panoramas:</source>
        <translation>Effect when opening a panorama:</translation>
    </message>
</context>
<context>
    <name>insertGraphicsWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Grafiken einfügen</source>
        <translation>Insert graphics</translation>
    </message>
    <message>
        <source>Grafikdatei laden...</source>
        <translation>Load graphic file...</translation>
    </message>
    <message>
        <source>Eine Grafikdatei (PNG, GIF, TIF, JPEG) laden und in das Panorama einfügen...</source>
        <translation>Load a graphic file (PNG, GIF, TIF, JPEG) and insert it into the panorama...</translation>
    </message>
    <message>
        <source>Entfernen</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Art der Projektion:</source>
        <translation>Kind of projection:</translation>
    </message>
    <message>
        <source>Panorama wird auf eine Zylinderform projiziert.</source>
        <translation>The panorama is projected onto a cylinder.</translation>
    </message>
    <message>
        <source>Planar (2D)</source>
        <translation>Planar (2D)</translation>
    </message>
    <message>
        <source>Räumlich (3D)</source>
        <translation>Spatial (3D)</translation>
    </message>
    <message>
        <source>Grafik x:</source>
        <translation>Graphic x:</translation>
    </message>
    <message>
        <source>Position:</source>
        <translation>Position:</translation>
    </message>
    <message>
        <source>X:</source>
        <translation>X:</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>Y:</source>
        <translation>Y:</translation>
    </message>
    <message>
        <source>Roll:</source>
        <translation>Roll:</translation>
    </message>
    <message>
        <source>°</source>
        <translation>°</translation>
    </message>
    <message>
        <source>Größe:</source>
        <translation>Size:</translation>
    </message>
    <message>
        <source>Ziel-Projektion des Panoramas</source>
        <translation>Target projection of the panorama</translation>
    </message>
    <message>
        <source>Schema der Projektion beim Erstellen und Betrachten</source>
        <translation>Scheme of the projection when creating and viewing</translation>
    </message>
    <message>
        <source>Sphärisch</source>
        <translation>Spherical</translation>
    </message>
    <message>
        <source>Zylindrisch</source>
        <translation>Cylindrical</translation>
    </message>
</context>
<context>
    <name>TooltipWindow</name>
    <message>
        <source>Mehrreihiges Panorama - Einzelbilder importieren</source>
        <translation>Multi-row panorama - import single images</translation>
    </message>
    <message>
        <source>Mehrreihiges Panorama - Bildausrichtung bearbeiten</source>
        <translation>Multi-row panorama - edit the image alignment</translation>
    </message>
    <message>
        <source>Mehrreihiges Panorama - Helligkeitskorrektur ändern</source>
        <translation>Multi-row panorama - change the brightness correction</translation>
    </message>
    <message>
        <source>Mehrreihiges Panorama - Horizont begradigen</source>
        <translation>Multi-row panorama - straighten the horizon</translation>
    </message>
    <message>
        <source>Mehrreihiges Panorama - Grafiken einfügen</source>
        <translation>Multi-row panorama - insert graphics</translation>
    </message>
    <message>
        <source>Mehrreihiges Panorama - Bearbeiten und fertigstellen</source>
        <translation>Multi-row panorama - edit and finish</translation>
    </message>
    <message>
        <source>Mehrreihiges Panorama - Nachbearbeiten und ausgeben</source>
        <translation>Multi-row panorama - post-process and output</translation>
    </message>
    <message>
        <source>Dokument zusammenfügen - Einzelbilder importieren</source>
        <translation>Join a document - import single images</translation>
    </message>
    <message>
        <source>Dokument zusammenfügen - Bearbeiten und fertigstellen</source>
        <translation>Join a document - edit and finish</translation>
    </message>
    <message>
        <source>Dokument zusammenfügen - Nachbearbeiten und ausgeben</source>
        <translation>Join a document - post-process and output</translation>
    </message>
    <message>
        <source>One-Shot-Panorama - Bild importieren</source>
        <translation>One-shot panorama - import image</translation>
    </message>
    <message>
        <source>Einreihiges Panorama - Einzelbilder importieren</source>
        <translation>Single-row panorama - import single images</translation>
    </message>
    <message>
        <source>Panorama bearbeiten und fertigstellen</source>
        <translation>Edit and finish the panorama</translation>
    </message>
    <message>
        <source>Einreihiges Panorama - Bearbeiten und fertigstellen</source>
        <translation>Single-row panorama - edit and finish</translation>
    </message>
    <message>
        <source>Panorama nachbearbeiten und ausgeben</source>
        <translation>Post-process and output the panorama</translation>
    </message>
    <message>
        <source>Einreihiges Panorama - Nachbearbeiten und ausgeben</source>
        <translation>Single-row panorama - post-process and output</translation>
    </message>
    <message>
        <source>Übersicht über die Einzelbilder.

Sie können Korrekturen am Panorama mit den Funktionen unter 'Bearbeiten' vornehmen oder das Panorama mittels 'Berechnen/Zuschneiden' fertigstellen.</source>
        <translation>Overview of the single images.

You can correct the panorama with the functions under 'Edit' or finish it with 'Render/Crop'.</translation>
    </message>
    <message>
        <source>Steuerung der 3D-Ansicht:

-(A) Linke Maustaste:
Bild greifen und verschieben oder an der Ecke eines Bildes greifen und drehen
-(B) Rechte Maustaste: Kamera bewegen
- Mausrad: einzoomen/auszoomen</source>
        <translation>Controlling the 3D view:

-(A) Left mouse button:
grab and move an image, or grab it at a corner and rotate it
-(B) Right mouse button: move the camera
- Mouse wheel: zoom in/zoom out</translation>
    </message>
    <message>
        <source>Steuerung der 3D-Ansicht:

-(A) Linke Maustaste: Einzelbild auswählen
-(B) Rechte Maustaste: Kamera bewegen
- Mausrad: einzoomen/auszoomen</source>
        <translation>Controlling the 3D view:

-(A) Left mouse button: select a single image
-(B) Right mouse button: move the camera
- Mouse wheel: zoom in/zoom out</translation>
    </message>
    <message>
        <source>Steuerung der 3D-Ansicht:

-(A) Linke Maustaste:
Grafik greifen und verschieben, an einer Ecke greifen und drehen oder an einer Kante greifen und die Größe ändern
-(B) Rechte Maustaste: Kamera bewegen
- Mausrad: einzoomen/auszoomen</source>
        <translation>Controlling the 3D view:

-(A) Left mouse button:
grab and move a graphic, grab it at a corner and rotate it, or grab it at an edge and resize it
-(B) Right mouse button: move the camera
- Mouse wheel: zoom in/zoom out</translation>
    </message>
    <message>
        <source>Steuerung der 3D-Ansicht:

-(A) Linke Maustaste: Kamera bewegen
-(B) Rechte Maustaste: Kamera bewegen
- Mausrad: einzoomen/auszoomen</source>
        <translation>Controlling the 3D view:

-(A) Left mouse button: move the camera
-(B) Right mouse button: move the camera
- Mouse wheel: zoom in/zoom out</translation>
    </message>
    <message>
        <source>Steuerung der 2D-Ansicht:

-(A) Linke Maustaste:
Bild greifen und verschieben oder an der Ecke eines Bildes greifen und drehen
-(B) Rechte Maustaste: Ansicht scrollen</source>
        <translation>Controlling the 2D view:

-(A) Left mouse button:
grab and move an image, or grab it at a corner and rotate it
-(B) Right mouse button: scroll the view</translation>
    </message>
    <message>
        <source>Steuerung der 2D-Ansicht:

-(A) Linke Maustaste: Einzelbild auswählen
-(B) Rechte Maustaste: Ansicht scrollen</source>
        <translation>Controlling the 2D view:

-(A) Left mouse button: select a single image
-(B) Right mouse button: scroll the view</translation>
    </message>
    <message>
        <source>Steuerung der 2D-Ansicht:

-(A) Linke Maustaste: Panorama greifen und verschieben oder drehen
-(B) Rechte Maustaste: Ansicht scrollen</source>
        <translation>Controlling the 2D view:

-(A) Left mouse button: grab and move or rotate the panorama
-(B) Right mouse button: scroll the view</translation>
    </message>
    <message>
        <source>Steuerung der 2D-Ansicht:

-(A) Linke Maustaste:
Grafik greifen und verschieben, an einer Ecke greifen und drehen oder an einer Kante greifen und die Größe ändern
-(B) Rechte Maustaste: Ansicht scrollen</source>
        <translation>Controlling the 2D view:

-(A) Left mouse button:
grab and move a graphic, grab it at a corner and rotate it, or grab it at an edge and resize it
-(B) Right mouse button: scroll the view</translation>
    </message>
    <message>
        <source>Steuerung der 2D-Ansicht:

-(A) Linke Maustaste: Ansicht scrollen
-(B) Rechte Maustaste: Ansicht scrollen</source>
        <translation>Controlling the 2D view:

-(A) Left mouse button: scroll the view
-(B) Right mouse button: scroll the view</translation>
    </message>
    <message>
        <source>Das Panorama kann nun mit 'Speichern' in verschiedenen Formaten ausgegeben oder ausgedruckt werden.

Mit 'Optimieren' und 'Skalieren' kann das Bild noch etwas verbessert werden, mit 'Hotspots' wird es Teil einer virtuellen Tour.

Um Korrekturen am Panorama vorzunehmen, gelangen Sie mit 'Bearbeiten' oder 'Berechnen/Zuschneiden' zurück zu den vorherigen Arbeitsschritten</source>
        <translation>The panorama can now be saved in various formats with 'Save' or printed.

'Optimise' and 'Scale' can improve the image a little more; 'Hotspots' makes it part of a virtual tour.

To correct the panorama, 'Edit' or 'Render/Crop' take you back to the earlier steps</translation>
    </message>
    <message>
        <source>Mit 'Importieren...' können die Einzelbilder für das Panorama geladen werden.

Die Bilder können in beliebiger Reihenfolge und Lage vorliegen.

Fahren Sie dann mit dem Einstellen der 'Vorgaben' oder 'Ausrichten' zum Panorama fort.</source>
        <translation>'Import...' loads the single images of the panorama.

The images may be in any order and orientation.

Then go on with the 'Presets' or 'Align' of the panorama.</translation>
    </message>
    <message>
        <source>Mit 'Importieren...' können die Teilbilder des Dokuments geladen werden.

Ordnen Sie die Bilder dann zunächst in der korrekten Reihenfolge an und drehen Sie die Bilder ggf. in die passende Lage.

Fahren Sie dann mit dem 'Ausrichten' der Bilder fort.</source>
        <translation>'Import...' loads the partial images of the document.

First arrange the images in the right order and rotate them into position if needed.

Then go on with 'Align'.</translation>
    </message>
    <message>
        <source>Die Darstellung zeigt nun eine Vorschau des Dokuments.

Sie können Korrekturen mit den Funktionen unter 'Bearbeiten' vornehmen oder das Zusammenfügen mittels 'Berechnen/Zuschneiden' abschließen.</source>
        <translation>The view now shows a preview of the document.

You can make corrections with the functions under 'Edit' or complete the joining with 'Render/Crop'.</translation>
    </message>
    <message>
        <source>Mit 'Importieren...' kann das One-Shot-Panorama für die Verarbeitung geladen werden</source>
        <translation>'Import...' loads the one-shot panorama for processing</translation>
    </message>
    <message>
        <source>Mit 'Importieren...' können die Einzelbilder für das Panorama geladen werden.

Ordnen Sie die Bilder dann zunächst in der korrekten Reihenfolge an und drehen Sie die Bilder ggf. in die passende Lage.

Fahren Sie dann mit dem Einstellen der 'Vorgaben' oder 'Ausrichten' zum Panorama fort.</source>
        <translation>'Import...' loads the single images of the panorama.

First arrange the images in the right order and rotate them into position if needed.

Then go on with the 'Presets' or 'Align' of the panorama.</translation>
    </message>
    <message>
        <source>Die Darstellung zeigt nun eine Vorschau des Panoramas.

Sie können Korrekturen am Panorama mit den Funktionen unter 'Bearbeiten' vornehmen oder das Panorama mittels 'Berechnen/Zuschneiden' fertigstellen.</source>
        <translation>The view now shows a preview of the panorama.

You can correct the panorama with the functions under 'Edit' or finish it with 'Render/Crop'.</translation>
    </message>
    <message>
        <source>Die Darstellung zeigt die ausgerichteten Bilder in reduzierter Auflösung, noch nicht die endgültige Qualität des Panoramas. Diese wird erst mit 'Berechnen/Zuschneiden' erreicht.</source>
        <translation>The view shows the aligned images at reduced resolution, not yet the final quality of the panorama, which only 'Render/Crop' reaches.</translation>
    </message>
    <message>
        <source>Die Darstellung zeigt eine verkleinerte Vorschau und noch nicht die endgültige Qualität des Panoramas. Diese wird erst mit 'Berechnen/Zuschneiden' erreicht.</source>
        <translation>The view shows a reduced preview, not yet the final quality of the panorama, which only 'Render/Crop' reaches.</translation>
    </message>
    <message>
        <source>

Die Darstellung zeigt eine Vorschau des Panoramas.

Sie können Korrekturen am Panorama mit den Funktionen unter 'Bearbeiten' vornehmen oder das Panorama mittels 'Berechnen/Zuschneiden' fertigstellen.</source>
        <translation>

The view shows a preview of the panorama.

You can correct the panorama with the functions under 'Edit' or finish it with 'Render/Crop'.</translation>
    </message>
</context>
<context>
    <name>renderWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Ausgabegröße</source>
        <translation>Output size</translation>
    </message>
    <message>
        <source>Größe: 100 Megapixel</source>
        <translation>Size: 100 megapixels</translation>
    </message>
    <message>
        <source>Breite</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>x    Höhe</source>
        <translation>x    Height</translation>
    </message>
    <message>
        <source>Pixel</source>
        <translation>Pixels</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>360° x 180 °</source>
        <translation>360° x 180 °</translation>
    </message>
    <message>
        <source>360°x180°</source>
        <translation>360°x180°</translation>
    </message>
    <message>
        <source>Hinweis: Größen über 200 Megapixel können nur direkt als Bild auf Festplatte ausgegeben werden!</source>
        <translation>Note: sizes above 200 megapixels can only be written directly to disk as an image!</translation>
    </message>
    <message>
        <source>Weitere Optionen</source>
        <translation>More options</translation>
    </message>
    <message>
        <source>Farbtiefe:</source>
        <translation>Colour depth:</translation>
    </message>
    <message>
        <source>8 Bit</source>
        <translation>8 bits</translation>
    </message>
    <message>
        <source>16 Bit</source>
        <translation>16 bits</translation>
    </message>
    <message>
        <source>Interpolation:</source>
        <translation>Interpolation:</translation>
    </message>
    <message>
        <source>Bikubische Interpolation bietet eine höhere Detailschärfe im Bild</source>
        <translation>Bicubic interpolation gives sharper detail in the image</translation>
    </message>
    <message>
        <source>Projektion:</source>
        <translation>Projection:</translation>
    </message>
    <message>
        <source>Überblenden:</source>
        <translation>Blending:</translation>
    </message>
    <message>
        <source>Das Standardvefahren bietet ein hochwertiges und sehr schnelles Überblenden, das adaptive Verfahren analysisiert den Bildinhalt und vermeidet Fehler bei bewegten Objekten (Geisterbilder)</source>
        <translation>The standard method blends quickly and in high quality; the adaptive method analyses the image content and avoids faults with moving objects (ghosts)</translation>
    </message>
    <message>
        <source>Das Standardverfahren bietet ein hochwertiges und schnelles Überblenden, das adaptive Verfahren analysiert den Bildinhalt und vermeidet Fehler bei bewegten Objekten (Geisterbilder)</source>
        <translation>The standard method blends quickly and in high quality; the adaptive method analyses the image content and avoids faults with moving objects (ghosts)</translation>
    </message>
    <message>
        <source>Randergänzung:</source>
        <translation>Border completion:</translation>
    </message>
    <message>
        <source>Zurück zum Bearbeiten...</source>
        <translation>Back to editing...</translation>
    </message>
    <message>
        <source>Für manuelle Korrekturen am Panorama in einen Bearbeitungsmodus wechseln</source>
        <translation>Switch to an editing mode for manual corrections of the panorama</translation>
    </message>
    <message>
        <source>Ausgabe</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>Bild:</source>
        <translation>Image:</translation>
    </message>
    <message>
        <source>Flash-Panorama:</source>
        <translation>Flash panorama:</translation>
    </message>
</context>
<context>
    <name>imageManageWidget</name>
    <message>
        <source>Einzelbilder verwalten</source>
        <translation>Manage source images</translation>
    </message>
    <message>
        <source>Bildeigenschaften</source>
        <translation>Image properties</translation>
    </message>
    <message>
        <source>Ausrichtung</source>
        <translation>Alignment</translation>
    </message>
    <message>
        <source>Objektiv-Korrektur</source>
        <translation>Lens correction</translation>
    </message>
    <message>
        <source>Belichtungs-Korrektur</source>
        <translation>Exposure correction</translation>
    </message>
    <message>
        <source>Spalten  </source>
        <translation>Columns  </translation>
    </message>
</context>
<context>
    <name>MDIChildWin</name>
    <message>
        <source>Einzelbilder</source>
        <translation>Source images</translation>
    </message>
    <message>
        <source>3D-Ansicht</source>
        <translation>3D view</translation>
    </message>
    <message>
        <source>2D-Ansicht</source>
        <translation>2D view</translation>
    </message>
    <message>
        <source>Auf Laufwerk %1: ist möglicherweise nicht ausreichend Speicherplatz zum Zwischenspeichern von Panoramadaten verfügbar.
Es werden ungefähr %2 MB benötigt, %3 MB stehen zur Verfügung.
Möchten Sie ein temporäres Verzeichnis auf einem anderen Laufwerk zum Zwischenspeichern von Daten einstellen ?</source>
        <translation>There may not be enough space on drive %1: to keep the panorama's temporary data.
About %2 MB are needed, %3 MB are free.
Do you want to set a temporary folder on another drive?</translation>
    </message>
    <message>
        <source>Unzureichender Speicherplatz</source>
        <translation>Not enough disk space</translation>
    </message>
    <message>
        <source>Änderungen am Projekt %1 speichern ?</source>
        <translation>Save the changes to project %1?</translation>
    </message>
    <message>
        <source>Warnung</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>%1 - %2 Einzelbilder</source>
        <translation>%1 - %2 source images</translation>
    </message>
    <message>
        <source>%1 - %2 Einzelbilder &lt;%3&gt;</source>
        <translation>%1 - %2 source images &lt;%3&gt;</translation>
    </message>
    <message>
        <source>%1 [%2x%3 Pixel] (Vorschau) &lt;%4&gt;</source>
        <translation>%1 [%2x%3 pixels] (preview) &lt;%4&gt;</translation>
    </message>
    <message>
        <source>%1 [%2x%3 Pixel] &lt;%4&gt;</source>
        <translation>%1 [%2x%3 pixels] &lt;%4&gt;</translation>
    </message>
</context>
<context>
    <name>SaveBoxBase</name>
    <message>
        <source>%ls besteht bereits.
Möchten Sie sie ersetzen?</source>
        <translation>%ls already exists.
Do you want to replace it?</translation>
    </message>
    <message>
        <source>Hinweis</source>
        <translation>Note</translation>
    </message>
</context>
<context>
    <name>VOpenDialogEx</name>
    <message>
        <source>Bilder importieren...</source>
        <translation>Import images...</translation>
    </message>
</context>
<context>
    <name>VSaveDialogEx</name>
    <message>
        <source>Als Bild speichern unter...</source>
        <translation>Save as image...</translation>
    </message>
</context>
<context>
    <name>VSaveLayerDialog</name>
    <message>
        <source>Als Bild speichern unter...</source>
        <translation>Save as image...</translation>
    </message>
</context>
<context>
    <name>AboutDialog</name>
    <message>
        <source>Über</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Orravix 2</source>
        <translation>Orravix 2</translation>
    </message>
    <message>
        <source>&lt;a href="web" style="color:#0000ff"&gt;www.orravix.example&lt;/a&gt;</source>
        <translation>&lt;a href="web" style="color:#0000ff"&gt;www.orravix.example&lt;/a&gt;</translation>
    </message>
    <message>
        <source>© Orravix-Entwickler. Alle Rechte vorbehalten.</source>
        <translation>© Orravix developers. All rights reserved.</translation>
    </message>
    <message>
        <source>Das JPEG-Modul beruht zum Teil auf der Arbeit der Independent JPEG Group (libjpeg).</source>
        <translation>The JPEG Module is based in part on the work of the Independent JPEG Group (libjpeg).</translation>
    </message>
    <message>
        <source>Das JPEG-Modul beruht zum Teil auf libjpeg-turbo.</source>
        <translation>The JPEG Module is based in part on libjpeg-turbo.</translation>
    </message>
    <message>
        <source>Das PNG-Modul beruht auf libpng.</source>
        <translation>The PNG Module is based on libpng.</translation>
    </message>
    <message>
        <source>Das TIFF-Modul beruht auf libtiff.</source>
        <translation>The TIFF Module is based on libtiff.</translation>
    </message>
    <message>
        <source>Dank an die Entwickler von LibRaw, auf deren Arbeit das RAW-Modul beruht.</source>
        <translation>Thanks to the LibRaw developers, on whose work the RAW Module is based.</translation>
    </message>
    <message>
        <source>Orravix verwendet die Qt-Bibliothek.</source>
        <translation>Orravix uses the Qt library.</translation>
    </message>
    <message>
        <source>Das Farbmanagement verwendet Little CMS.</source>
        <translation>The color management uses Little CMS.</translation>
    </message>
</context>
<context>
    <name>AlignMouseHandler</name>
    <message>
        <source>Mit der Maus können Sie eine Überlappung markieren und die Lage korrigieren.</source>
        <translation>Mark an overlap with the mouse to correct its position.</translation>
    </message>
</context>
<context>
    <name>AppletSettingsDlg</name>
    <message>
        <source>Einstellungen für den Orravix Viewer</source>
        <translation>Orravix Viewer settings</translation>
    </message>
    <message>
        <source>Allgemein</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Titel:</source>
        <translation>Title:</translation>
    </message>
    <message>
        <source>Spracheinstellung:</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>deutsch</source>
        <translation>German</translation>
    </message>
    <message>
        <source>englisch</source>
        <translation>English</translation>
    </message>
    <message>
        <source>französisch</source>
        <translation>French</translation>
    </message>
    <message>
        <source>türkisch</source>
        <translation>Turkish</translation>
    </message>
    <message>
        <source>Textfarbe:</source>
        <translation>Text colour:</translation>
    </message>
    <message>
        <source>Schattenfarbe:</source>
        <translation>Shadow colour:</translation>
    </message>
    <message>
        <source>Eigenes Logo:</source>
        <translation>Own logo:</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Hintergrund-Musik/-Geräusche:</source>
        <translation>Background music/sounds:</translation>
    </message>
    <message>
        <source>Hotspots sichtbar</source>
        <translation>Hotspots visible</translation>
    </message>
    <message>
        <source>Toolbar</source>
        <translation>Toolbar</translation>
    </message>
    <message>
        <source>Toolbar anzeigen</source>
        <translation>Show toolbar</translation>
    </message>
    <message>
        <source>Toolbar konfigurieren...</source>
        <translation>Configure toolbar...</translation>
    </message>
    <message>
        <source>Auto-Play</source>
        <translation>Auto-play</translation>
    </message>
    <message>
        <source>Auto-Play aktivieren</source>
        <translation>Enable auto-play</translation>
    </message>
    <message>
        <source>Neustart nach Nutzeraktion:</source>
        <translation>Restart after user action:</translation>
    </message>
    <message>
        <source>sek</source>
        <translation>sec</translation>
    </message>
    <message>
        <source>Auto-Pan-Rate (°/sek):</source>
        <translation>Auto-pan rate (°/sec):</translation>
    </message>
    <message>
        <source>Auto-Tilt-Rate (°/sek):</source>
        <translation>Auto-tilt rate (°/sec):</translation>
    </message>
    <message>
        <source>Auto-Zoom-Rate (/sek):</source>
        <translation>Auto-zoom rate (/sec):</translation>
    </message>
    <message>
        <source>Steuerung (3D-Ansicht)</source>
        <translation>Control (3D view)</translation>
    </message>
    <message>
        <source>Maus-Steuerung:</source>
        <translation>Mouse control:</translation>
    </message>
    <message>
        <source>Kamera bewegen</source>
        <translation>Move camera</translation>
    </message>
    <message>
        <source>Bild ziehen</source>
        <translation>Drag image</translation>
    </message>
    <message>
        <source>Touch-Steuerung:</source>
        <translation>Touch control:</translation>
    </message>
    <message>
        <source>Rahmen</source>
        <translation>Frame</translation>
    </message>
    <message>
        <source>Rahmen anzeigen</source>
        <translation>Show frame</translation>
    </message>
    <message>
        <source>Farbe:</source>
        <translation>Colour:</translation>
    </message>
    <message>
        <source>Voreinstellungen</source>
        <translation>Presets</translation>
    </message>
    <message>
        <source>Einstellungen laden:</source>
        <translation>Load settings:</translation>
    </message>
    <message>
        <source>Speichern...</source>
        <translation>Save...</translation>
    </message>
    <message>
        <source>Löschen...</source>
        <translation>Delete...</translation>
    </message>
    <message>
        <source>Standard-Einstellungen wiederherstellen</source>
        <translation>Restore default settings</translation>
    </message>
</context>
<context>
    <name>BlendMouseHandler</name>
    <message>
        <source>Ziehen Sie mit der Maus an den Rändern der Überlappungen, um den Überblendbereich zu ändern.</source>
        <translation>Drag the edges of the overlaps with the mouse to change the blending area.</translation>
    </message>
</context>
<context>
    <name>BrightMouseHandler</name>
    <message>
        <source>Sie können mit der Maus einzelne Bilder markieren und im Einstellfenster deren Helligkeit korrigieren.</source>
        <translation>Mark single images with the mouse and correct their brightness in the settings window.</translation>
    </message>
</context>
<context>
    <name>CamEditDialog</name>
    <message>
        <source>Kameradaten bearbeiten</source>
        <translation>Edit camera data</translation>
    </message>
    <message>
        <source>QLabel { padding: 5px 3px 3px 9px; }</source>
        <translation>QLabel { padding: 5px 3px 3px 9px; }</translation>
    </message>
    <message>
        <source>QLabel { color: white; padding: 4px 4px 4px 8px; } QLabel:disabled { color: rgb(118, 116, 108); }</source>
        <translation>QLabel { color: white; padding: 4px 4px 4px 8px; } QLabel:disabled { color: rgb(118, 116, 108); }</translation>
    </message>
    <message>
        <source>Bezeichnung</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Hersteller:</source>
        <translation>Maker:</translation>
    </message>
    <message>
        <source>Modell:</source>
        <translation>Model:</translation>
    </message>
    <message>
        <source>Kameradaten</source>
        <translation>Camera data</translation>
    </message>
    <message>
        <source>Eingabe mittels:</source>
        <translation>Enter as:</translation>
    </message>
    <message>
        <source>Äquivalente Brennweite bei 35mm Kleinbild-Kamera</source>
        <translation>Equivalent focal length on a 35mm camera</translation>
    </message>
    <message>
        <source>Min. Brennweite:</source>
        <translation>Min. focal length:</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>Max. Brennweite:</source>
        <translation>Max. focal length:</translation>
    </message>
    <message>
        <source>Tatsächliche Brennweite der Digitalkamera</source>
        <translation>Actual focal length of the digital camera</translation>
    </message>
    <message>
        <source>Brennweitenverlängerungsfaktor der Kamera</source>
        <translation>Focal length multiplier of the camera</translation>
    </message>
    <message>
        <source>Verlängerungsfaktor:</source>
        <translation>Multiplier:</translation>
    </message>
    <message>
        <source>EXIF-Kennung der Kamera</source>
        <translation>EXIF name of the camera</translation>
    </message>
    <message>
        <source>MAKE:</source>
        <translation>MAKE:</translation>
    </message>
    <message>
        <source>MODEL:</source>
        <translation>MODEL:</translation>
    </message>
</context>
<context>
    <name>ColorManagement</name>
    <message>
        <source>keines (sRGB)</source>
        <translation>none (sRGB)</translation>
    </message>
</context>
<context>
    <name>CropDialog</name>
    <message>
        <source>Zuschneiden - Fischaugen-Bild</source>
        <translation>Crop - fisheye image</translation>
    </message>
    <message>
        <source>Kreisförmige Fischaugenbilder enthalten Bereiche, die vor der Verarbeitung entfernt werden sollten.
Sie können hier den automatisch ermittelten Zuschnitt bearbeiten.</source>
        <translation>Circular fisheye images contain areas that should be removed before processing.
You can edit the automatically found crop here.</translation>
    </message>
    <message>
        <source>Übersicht</source>
        <translation>Overview</translation>
    </message>
    <message>
        <source>Originalgröße</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>Ansicht vergrößern</source>
        <translation>Enlarge the view</translation>
    </message>
    <message>
        <source>Ansicht verkleinern</source>
        <translation>Reduce the view</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>Kreisförmiges Zuschneiden</source>
        <translation>Circular crop</translation>
    </message>
    <message>
        <source>Nur dieses Bild</source>
        <translation>This image only</translation>
    </message>
    <message>
        <source>Änderung nur auf dieses Bild anwenden</source>
        <translation>Apply the change to this image only</translation>
    </message>
    <message>
        <source>&lt;b&gt;Mittelpunkt&lt;/b&gt;</source>
        <translation>&lt;b&gt;Centre&lt;/b&gt;</translation>
    </message>
    <message>
        <source>X:</source>
        <translation>X:</translation>
    </message>
    <message>
        <source>Y:</source>
        <translation>Y:</translation>
    </message>
    <message>
        <source>&lt;b&gt;Radius&lt;/b&gt;</source>
        <translation>&lt;b&gt;Radius&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Pixel</source>
        <translation>Pixels</translation>
    </message>
    <message>
        <source>Bildgröße:</source>
        <translation>Image size:</translation>
    </message>
    <message>
        <source>- x - Pixel</source>
        <translation>- x - pixels</translation>
    </message>
    <message>
        <source>Alle zurücksetzen</source>
        <translation>Reset all</translation>
    </message>
    <message>
        <source>Entfernen</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1 x %2 Pixel</source>
        <translation>%1 x %2 pixels</translation>
    </message>
    <message>
        <source>Ansicht: %1%</source>
        <translation>View: %1%</translation>
    </message>
</context>
<context>
    <name>CropMouseHandler</name>
    <message>
        <source>Sie können an den Kanten die Größe des auszuschneidenden Bereichs ändern bzw. die Mitte verschieben.</source>
        <translation>Drag the edges to change the size of the crop area, or move its centre.</translation>
    </message>
    <message>
        <source>Sie können an den Kanten die Größe des auszuschneidenden Bereichs ändern und ihn an den Ecken drehen.</source>
        <translation>Drag the edges to change the size of the crop area, and the corners to rotate it.</translation>
    </message>
</context>
<context>
    <name>DConsoleDialog</name>
    <message>
        <source>DConsole</source>
        <translation>DConsole</translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation>PushButton</translation>
    </message>
</context>
<context>
    <name>DetailsMouseHandler</name>
    <message>
        <source>Mit der Maus können Sie Kacheln markieren und mit den Pfeiltasten verschieben.</source>
        <translation>Mark tiles with the mouse and move them with the arrow keys.</translation>
    </message>
</context>
<context>
    <name>ExportLayers</name>
    <message>
        <source>Bilder exportieren</source>
        <translation>Export images</translation>
    </message>
</context>
<context>
    <name>FocalSettingsDialog</name>
    <message>
        <source>Einstellungen</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Löschen</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>FormatsDialog</name>
    <message>
        <source>Hinweis</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Das Panoramabild überschreitet die Maximalgröße für einige Bildformate!
Daher stehen nicht alle Formate für die Ausgabe zur Verfügung.</source>
        <translation>The panorama image exceeds the maximum size of some image formats!
So not every format is offered for saving.</translation>
    </message>
    <message>
        <source>Diesen Hinweis nicht mehr anzeigen</source>
        <translation>Do not show this notice again</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
</context>
<context>
    <name>FovDlg</name>
    <message>
        <source>Sichtfeld-Einstellungen</source>
        <translation>Field of view settings</translation>
    </message>
    <message>
        <source>Die Blickrichtung zu Beginn kann mittels 'Pan' und 'Tilt' eingestellt werden. Das Sichtfeld zu Beginn sowie die minimalen und maximalen Werte können über die Felder in der Zeile 'HFov' eingestellt werden.</source>
        <translation>Set the starting view direction with 'Pan' and 'Tilt'. Set the starting field of view and its minimum and maximum in the 'HFov' row.</translation>
    </message>
    <message>
        <source>color: white;</source>
        <translation>color: white;</translation>
    </message>
    <message>
        <source>Sichtfeld</source>
        <translation>Field of view</translation>
    </message>
    <message>
        <source>Min.</source>
        <translation>Min.</translation>
    </message>
    <message>
        <source>Max.</source>
        <translation>Max.</translation>
    </message>
    <message>
        <source>Pan (°)</source>
        <translation>Pan (°)</translation>
    </message>
    <message>
        <source>Horizontaler Schwenk</source>
        <translation>Horizontal pan</translation>
    </message>
    <message>
        <source>Horizontale Blickrichtung</source>
        <translation>Horizontal view direction</translation>
    </message>
    <message>
        <source>Tilt (°)</source>
        <translation>Tilt (°)</translation>
    </message>
    <message>
        <source>Neigung</source>
        <translation>Tilt</translation>
    </message>
    <message>
        <source>Vertikale Blickrichtung</source>
        <translation>Vertical view direction</translation>
    </message>
    <message>
        <source>HFov (°)</source>
        <translation>HFov (°)</translation>
    </message>
    <message>
        <source>Horizontales Sichtfeld</source>
        <translation>Horizontal field of view</translation>
    </message>
    <message>
        <source>Minimales Sichtfeld</source>
        <translation>Minimum field of view</translation>
    </message>
    <message>
        <source>Sichtfeld zu Beginn</source>
        <translation>Starting field of view</translation>
    </message>
    <message>
        <source>Maximales Sichtfeld</source>
        <translation>Maximum field of view</translation>
    </message>
    <message>
        <source>In Vorschau einstellen</source>
        <translation>Set in preview</translation>
    </message>
</context>
<context>
    <name>GeotaggingDialog</name>
    <message>
        <source>Ort bearbeiten (Geotagging)</source>
        <translation>Edit location (geotagging)</translation>
    </message>
    <message>
        <source>QLabel { padding: 5px 3px 3px 9px; }</source>
        <translation>QLabel { padding: 5px 3px 3px 9px; }</translation>
    </message>
    <message>
        <source>QLabel { color: white; padding: 4px 4px 4px 8px; } QLabel:disabled { color: rgb(118, 116, 108); }</source>
        <translation>QLabel { color: white; padding: 4px 4px 4px 8px; } QLabel:disabled { color: rgb(118, 116, 108); }</translation>
    </message>
    <message>
        <source>GPS-Koordinaten</source>
        <translation>GPS coordinates</translation>
    </message>
    <message>
        <source>Breitengrad:</source>
        <translation>Latitude:</translation>
    </message>
    <message>
        <source>Längengrad:</source>
        <translation>Longitude:</translation>
    </message>
    <message>
        <source>Richtung Bildmitte (°):</source>
        <translation>Direction of the image centre (°):</translation>
    </message>
    <message>
        <source>Höhe (m):</source>
        <translation>Altitude (m):</translation>
    </message>
</context>
<context>
    <name>HorizonMouseHandler</name>
    <message>
        <source>Markieren Sie den Horizont. Schätzen Sie die Lage, falls Gebäude oder Berge den Horizont verdecken.</source>
        <translation>Mark the horizon. Estimate its position if buildings or mountains hide it.</translation>
    </message>
</context>
<context>
    <name>HotspotsMouseHandler</name>
    <message>
        <source>Bearbeitung des Freiform-Hotspots kann mit einem Doppelklick beendet werden.</source>
        <translation>Double-click to finish editing the free-form hotspot.</translation>
    </message>
</context>
<context>
    <name>ImageIO</name>
    <message>
        <source>Alle Dateien (*.*)|*.*</source>
        <translation>All files (*.*)|*.*</translation>
    </message>
    <message>
        <source>Benötigte Bildformate fehlen: %1.
Modulordner: %2</source>
        <translation>Required image formats are missing: %1.
Module folder: %2</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Fehler beim Speichern! Bild wurde nicht gespeichert.</source>
        <translation>Error while saving! The image was not saved.</translation>
    </message>
    <message>
        <source>TIFF-Bild (Tagged Image File Format)</source>
        <translation>Tagged Image File Format (TIFF)</translation>
    </message>
    <message>
        <source>BigTIFF-Bild (großes TIFF)</source>
        <translation>BigTIFF</translation>
    </message>
    <message>
        <source>Adobe Photoshop-Datei</source>
        <translation>Adobe Photoshop</translation>
    </message>
    <message>
        <source>Großes Photoshop-Dokument</source>
        <translation>Photoshop Large Document</translation>
    </message>
    <message>
        <source>JPEG-Bild</source>
        <translation>JPEG Image</translation>
    </message>
    <message>
        <source>PNG-Grafik (Portable Network Graphics)</source>
        <translation>Portable Network Graphics (PNG)</translation>
    </message>
    <message>
        <source>Kamera-RAW</source>
        <translation>Camera RAW</translation>
    </message>
</context>
<context>
    <name>ImgSelectMouseHandler</name>
    <message>
        <source>Mehrere Bilder durch linke Maustaste + Umschalt- oder Strg-Taste markieren</source>
        <translation>Select several images with the left mouse button + Shift or Ctrl</translation>
    </message>
</context>
<context>
    <name>InfoDlg</name>
    <message>
        <source>Information zum 'Orravix Viewer'</source>
        <translation>About the 'Orravix Viewer'</translation>
    </message>
    <message>
        <source>Lizenzabkommen</source>
        <translation>Licence agreement</translation>
    </message>
    <message>
        <source>color: white;</source>
        <translation>color: white;</translation>
    </message>
    <message>
        <source>Bitte lesen Sie nachfolgende Lizenzbedingungen, bevor Sie den Orravix Viewer verwenden.</source>
        <translation>Please read the following licence terms before using the Orravix Viewer.</translation>
    </message>
    <message>
        <source>Webseite besuchen</source>
        <translation>Visit website</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
</context>
<context>
    <name>KeypointEditorDialog</name>
    <message>
        <source>Kontrollpunkte bearbeiten</source>
        <translation>Edit control points</translation>
    </message>
    <message>
        <source>Es können hier die Kontrollpunkte bearbeitet werden, welche die Bilder verbinden.
Markieren Sie gemeinsame Elemente in zwei Bildern, um einen Kontrollpunkt einzufügen. Mit dem Flächen-Werkzeug können Sie gemeinsame Bereiche markieren, um Kontrollpunkte automatisch zu ergänzen.
Mit "Entf" können bestehende Kontrollpunkte gelöscht werden. Schlecht platzierte Kontrollpunkte können durch Verschieben mit der Maus korrigiert werden.</source>
        <translation>Here you can edit the control points that link the images.
Mark common features in two images to insert a control point. With the area tool you can mark common areas to add control points automatically.
Press "Del" to delete existing control points. Move badly placed control points with the mouse to correct them.</translation>
    </message>
    <message>
        <source>Übersicht</source>
        <translation>Overview</translation>
    </message>
    <message>
        <source>Originalgröße</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>Ansicht vergrößern</source>
        <translation>Enlarge the view</translation>
    </message>
    <message>
        <source>Ansicht verkleinern</source>
        <translation>Reduce the view</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>Punkt-Werkzeug</source>
        <translation>Point tool</translation>
    </message>
    <message>
        <source>Punkte markieren, um einen neuen Kontrollpunkt hinzuzufügen oder zu selektieren</source>
        <translation>Mark points to add a new control point or select one</translation>
    </message>
    <message>
        <source>Flächen-Werkzeug</source>
        <translation>Area tool</translation>
    </message>
    <message>
        <source>Bereiche markieren, um Gruppen von Kontrollpunkten hinzuzufügen oder zu entfernen</source>
        <translation>Mark areas to add or remove groups of control points</translation>
    </message>
    <message>
        <source>Bild-Verknüpfungen</source>
        <translation>Image links</translation>
    </message>
    <message>
        <source>&lt;b&gt;Verknüpfungen zwischen den Bildern&lt;/b&gt;</source>
        <translation>&lt;b&gt;Links between the images&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Doppelklicken auf ein Bildpaar, um es im Editor zu öffnen</source>
        <translation>Double-click an image pair to open it in the editor</translation>
    </message>
    <message>
        <source>Verknüpfung löschen</source>
        <translation>Delete link</translation>
    </message>
    <message>
        <source>Weitere Bild-Verknüpfungen suchen</source>
        <translation>Find more image links</translation>
    </message>
    <message>
        <source>Sucht anhand der aktuellen Ausrichtung weitere Bildverknüpfungen und ergänzt diese</source>
        <translation>Finds more image links from the current alignment and adds them</translation>
    </message>
    <message>
        <source>Alle Kontrollpunkte neu verteilen</source>
        <translation>Redistribute all control points</translation>
    </message>
    <message>
        <source>Kontrollpunkte in allen Verknüpfungen neu verteilen</source>
        <translation>Redistribute the control points in all links</translation>
    </message>
    <message>
        <source>Schlechte Kontrollpunkte entfernen</source>
        <translation>Remove bad control points</translation>
    </message>
    <message>
        <source>Schlechte Kontrollpunkte aus allen Bild-Verknüpfungen entfernen und Ausrichtung optimieren</source>
        <translation>Remove bad control points from all image links and optimise the alignment</translation>
    </message>
    <message>
        <source>Kontrollpunkte</source>
        <translation>Control points</translation>
    </message>
    <message>
        <source>Kontrollpunkte Bild 1 und 2</source>
        <translation>Control points of images 1 and 2</translation>
    </message>
    <message>
        <source>Eine Verknüpfung sollte aus mindestens 3 Kontrollpunkten bestehen!</source>
        <translation>A link should have at least 3 control points!</translation>
    </message>
    <message>
        <source>Löschen</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Ausgewählte Kontrollpunkte löschen</source>
        <translation>Delete the selected control points</translation>
    </message>
    <message>
        <source>Ausrichtung aktualisieren</source>
        <translation>Update alignment</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&lt;font color='red'&gt;Eine Verknüpfung sollte aus mindestens 3 Kontrollpunkten bestehen!&lt;/font&gt;</source>
        <translation>&lt;font color='red'&gt;A link should have at least 3 control points!&lt;/font&gt;</translation>
    </message>
    <message>
        <source>Bild 1</source>
        <translation>Image 1</translation>
    </message>
    <message>
        <source>Bild 2</source>
        <translation>Image 2</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Punkte</source>
        <translation>Points</translation>
    </message>
    <message>
        <source>Nr.</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>X Bild 1</source>
        <translation>X image 1</translation>
    </message>
    <message>
        <source>X Bild 2</source>
        <translation>X image 2</translation>
    </message>
    <message>
        <source>Kontrollpunkte Bild %1 und %2</source>
        <translation>Control points of images %1 and %2</translation>
    </message>
    <message>
        <source>Ansicht: %1%</source>
        <translation>View: %1%</translation>
    </message>
</context>
<context>
    <name>LayerImages</name>
    <message>
        <source>Unbekanntes Bildformat in Datei %s !</source>
        <translation>Unknown image format in file %s!</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>MainDlg</name>
    <message>
        <source>Interaktives Panorama/Zoom-Bild speichern...</source>
        <translation>Save interactive panorama/zoom image...</translation>
    </message>
    <message>
        <source>Ausgabe</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>Dateiname:</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>Darstellungs-Typ:</source>
        <translation>Display type:</translation>
    </message>
    <message>
        <source>Einstellungen</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Erweiterte Einstellungen...</source>
        <translation>Advanced settings...</translation>
    </message>
    <message>
        <source>Sichtfeld-Einstellungen...</source>
        <translation>Field of view settings...</translation>
    </message>
    <message>
        <source>Qualitäts-Einstellungen...</source>
        <translation>Quality settings...</translation>
    </message>
    <message>
        <source>Zusätzliche HTML5-Variante erstellen</source>
        <translation>Also create an HTML5 version</translation>
    </message>
    <message>
        <source>Erstellt eine zusätzliche Variante des Viewers auf Basis von JavaScript/CSS3/WebGl für Geräte/Browser ohne Flash. Hier wird allerdings noch nicht der gesamte Funktionsumfang der Flash-Variante unterstützt.</source>
        <translation>Creates an additional version of the viewer based on JavaScript/CSS3/WebGL for devices/browsers without Flash. It does not yet support all features of the Flash version.</translation>
    </message>
    <message>
        <source>Information zur HTML5-Ausgabe</source>
        <translation>About the HTML5 output</translation>
    </message>
    <message>
        <source>Fenstergröße</source>
        <translation>Window size</translation>
    </message>
    <message>
        <source>An Seitengröße angepasst</source>
        <translation>Fit to page size</translation>
    </message>
    <message>
        <source>Breite:</source>
        <translation>Width:</translation>
    </message>
    <message>
        <source>Höhe:</source>
        <translation>Height:</translation>
    </message>
    <message>
        <source>Pixel</source>
        <translation>Pixels</translation>
    </message>
    <message>
        <source>Ausgabegröße Panoramabild</source>
        <translation>Output size of the panorama image</translation>
    </message>
    <message>
        <source>100%</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>95%</source>
        <translation>95%</translation>
    </message>
    <message>
        <source>90%</source>
        <translation>90%</translation>
    </message>
    <message>
        <source>85%</source>
        <translation>85%</translation>
    </message>
    <message>
        <source>80%</source>
        <translation>80%</translation>
    </message>
    <message>
        <source>75%</source>
        <translation>75%</translation>
    </message>
    <message>
        <source>70%</source>
        <translation>70%</translation>
    </message>
    <message>
        <source>65%</source>
        <translation>65%</translation>
    </message>
    <message>
        <source>60%</source>
        <translation>60%</translation>
    </message>
    <message>
        <source>55%</source>
        <translation>55%</translation>
    </message>
    <message>
        <source>50%</source>
        <translation>50%</translation>
    </message>
    <message>
        <source>45%</source>
        <translation>45%</translation>
    </message>
    <message>
        <source>40%</source>
        <translation>40%</translation>
    </message>
    <message>
        <source>35%</source>
        <translation>35%</translation>
    </message>
    <message>
        <source>30%</source>
        <translation>30%</translation>
    </message>
    <message>
        <source>25%</source>
        <translation>25%</translation>
    </message>
    <message>
        <source>20%</source>
        <translation>20%</translation>
    </message>
    <message>
        <source>15%</source>
        <translation>15%</translation>
    </message>
    <message>
        <source>10%</source>
        <translation>10%</translation>
    </message>
    <message>
        <source>Aktuelle Größe</source>
        <translation>Current size</translation>
    </message>
    <message>
        <source>x Megapixel</source>
        <translation>x megapixels</translation>
    </message>
    <message>
        <source>Information zur Lizenz</source>
        <translation>About the licence</translation>
    </message>
</context>
<context>
    <name>MaskDialog</name>
    <message>
        <source>Maskierung bearbeiten</source>
        <translation>Edit mask</translation>
    </message>
    <message>
        <source>Mit einer Maske können Sie unerwünschte Bereiche von der Verwendung im Panorama ausschließen.
So lassen sich z.B. ein Stativ oder Personen und Objekte, die in einem Bild in den Überlappungsbereich ragen aus dem Panorama entfernen.
Sie können die Maske mit der Maus auftragen. Die linke Maustaste fügt Bereiche zur Maske hinzu, die rechte dient zum Löschen.</source>
        <translation>A mask excludes unwanted areas from use in the panorama.
This way you can remove, for example, a tripod, or people and objects that reach into an overlap in one image.
Paint the mask with the mouse: the left button adds areas to the mask, the right button erases.</translation>
    </message>
    <message>
        <source>Übersicht</source>
        <translation>Overview</translation>
    </message>
    <message>
        <source>Originalgröße</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>Ansicht vergrößern</source>
        <translation>Enlarge the view</translation>
    </message>
    <message>
        <source>Ansicht verkleinern</source>
        <translation>Reduce the view</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>Maskierungs-Werkzeug</source>
        <translation>Mask tool</translation>
    </message>
    <message>
        <source>Vorschaufarbe:</source>
        <translation>Preview colour:</translation>
    </message>
    <message>
        <source>Pinselgröße:</source>
        <translation>Brush size:</translation>
    </message>
    <message>
        <source>klein</source>
        <translation>small</translation>
    </message>
    <message>
        <source>groß</source>
        <translation>large</translation>
    </message>
    <message>
        <source>Maske löschen</source>
        <translation>Delete mask</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Magenta</source>
        <translation>Magenta</translation>
    </message>
    <message>
        <source>Rot</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>Grün</source>
        <translation>Green</translation>
    </message>
    <message>
        <source>Blau</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>Ansicht: %1%</source>
        <translation>View: %1%</translation>
    </message>
</context>
<context>
    <name>Mouse3DHandler</name>
    <message>
        <source>Mehrere Bilder durch linke Maustaste + Umschalt- oder Strg-Taste markieren</source>
        <translation>Select several images with the left mouse button + Shift or Ctrl</translation>
    </message>
    <message>
        <source>Fügen Sie ein nicht zugeordnetes Bild mittels Drag&amp;Drop hinzu</source>
        <translation>Add an unassigned image by drag and drop</translation>
    </message>
    <message>
        <source>Doppelklick auf ein Bild oder eine Bildverknüpfung zum Öffnen des Kontrollpunkt-Editors</source>
        <translation>Double-click an image or an image link to open the control-point editor</translation>
    </message>
    <message>
        <source>Sie können an den Kanten die Größe des auszuschneidenden Bereichs ändern.</source>
        <translation>Drag the edges to change the size of the crop area.</translation>
    </message>
</context>
<context>
    <name>OldSingleRowAlign</name>
    <message>
        <source>Nur sehr kleine Überlappungen gefunden!
Trotzdem versuchen Brennweite zu bestimmen?</source>
        <translation>Only very small overlaps found!
Try to determine the focal length anyway?</translation>
    </message>
    <message>
        <source>Achtung</source>
        <translation>Attention</translation>
    </message>
    <message>
        <source>Brennweite abschätzen...</source>
        <translation>Estimating the focal length...</translation>
    </message>
    <message>
        <source>Bilder verformen...</source>
        <translation>Warping images...</translation>
    </message>
    <message>
        <source>Bildüberlappungen ermitteln...</source>
        <translation>Finding image overlaps...</translation>
    </message>
</context>
<context>
    <name>OneShotDialog</name>
    <message>
        <source>OneShot-Panoramabild importieren...</source>
        <translation>Import a one-shot panorama image...</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>QLabel { color: white; } QLabel:disabled { color: rgb(118, 116, 108); }</source>
        <translation>QLabel { color: white; } QLabel:disabled { color: rgb(118, 116, 108); }</translation>
    </message>
    <message>
        <source>Fertig!</source>
        <translation>Done!</translation>
    </message>
</context>
<context>
    <name>PanoImportDialog</name>
    <message>
        <source>Bestehendes Panoramabild importieren</source>
        <translation>Import an existing panorama image</translation>
    </message>
    <message>
        <source>QLabel { padding: 5px 3px 3px 9px; }</source>
        <translation>QLabel { padding: 5px 3px 3px 9px; }</translation>
    </message>
    <message>
        <source>QLabel { color: white; padding: 4px 4px 4px 8px; } QLabel:disabled { color: rgb(118, 116, 108); }</source>
        <translation>QLabel { color: white; padding: 4px 4px 4px 8px; } QLabel:disabled { color: rgb(118, 116, 108); }</translation>
    </message>
    <message>
        <source>Panorama-Eigenschaften</source>
        <translation>Panorama properties</translation>
    </message>
    <message>
        <source>Typ:</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>360°-Rundum-Panorama</source>
        <translation>360° panorama</translation>
    </message>
    <message>
        <source>Weitwinkel-Panorama (nicht-360°)</source>
        <translation>Wide-angle panorama (not 360°)</translation>
    </message>
    <message>
        <source>Projektion:</source>
        <translation>Projection:</translation>
    </message>
    <message>
        <source>Horizontaler Bildwinkel (HFOV):</source>
        <translation>Horizontal field of view (HFOV):</translation>
    </message>
    <message>
        <source>°</source>
        <translation>°</translation>
    </message>
    <message>
        <source>Vertikaler Bildwinkel (VFOV):</source>
        <translation>Vertical field of view (VFOV):</translation>
    </message>
    <message>
        <source>Bereich vertikales Sichtfeld:</source>
        <translation>Vertical field of view range:</translation>
    </message>
    <message>
        <source>bis</source>
        <translation>to</translation>
    </message>
    <message>
        <source>Lage des Horizonts:</source>
        <translation>Horizon position:</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>Fortfahren mit Zuschneiden</source>
        <translation>Continue with cropping</translation>
    </message>
</context>
<context>
    <name>PanoInfoDialog</name>
    <message>
        <source>Eigenschaften Panorama</source>
        <translation>Panorama properties</translation>
    </message>
    <message>
        <source>In Zwischenablage kopieren</source>
        <translation>Copy to clipboard</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
</context>
<context>
    <name>PicInfoDialog</name>
    <message>
        <source>Bildinformation</source>
        <translation>Image information</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>GPS-Version</source>
        <translation>GPS version</translation>
    </message>
    <message>
        <source>GPS-Breite (Nord/Süd)</source>
        <translation>GPS latitude (north/south)</translation>
    </message>
    <message>
        <source>GPS-Breite</source>
        <translation>GPS latitude</translation>
    </message>
    <message>
        <source>GPS-Länge (Ost/West)</source>
        <translation>GPS longitude (east/west)</translation>
    </message>
    <message>
        <source>GPS-Länge</source>
        <translation>GPS longitude</translation>
    </message>
    <message>
        <source>GPS-Höhe (Bezug)</source>
        <translation>GPS altitude (reference)</translation>
    </message>
    <message>
        <source>GPS-Höhe</source>
        <translation>GPS altitude</translation>
    </message>
    <message>
        <source>GPS-Blickrichtung (Bezug)</source>
        <translation>GPS image direction (reference)</translation>
    </message>
    <message>
        <source>GPS-Blickrichtung</source>
        <translation>GPS image direction</translation>
    </message>
    <message>
        <source>Kompression</source>
        <translation>Compression</translation>
    </message>
    <message>
        <source>Bildbeschreibung</source>
        <translation>Image description</translation>
    </message>
    <message>
        <source>Hersteller</source>
        <translation>Make</translation>
    </message>
    <message>
        <source>Modell</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Ausrichtung</source>
        <translation>Orientation</translation>
    </message>
    <message>
        <source>Horizontale Auflösung</source>
        <translation>Horizontal resolution</translation>
    </message>
    <message>
        <source>Vertikale Auflösung</source>
        <translation>Vertical resolution</translation>
    </message>
    <message>
        <source>Einheit der Auflösung</source>
        <translation>Resolution unit</translation>
    </message>
    <message>
        <source>Software</source>
        <translation>Software</translation>
    </message>
    <message>
        <source>Änderungsdatum</source>
        <translation>Date modified</translation>
    </message>
    <message>
        <source>Fotograf</source>
        <translation>Artist</translation>
    </message>
    <message>
        <source>Vorschaubild (Beginn)</source>
        <translation>Thumbnail offset</translation>
    </message>
    <message>
        <source>Vorschaubild (Länge)</source>
        <translation>Thumbnail length</translation>
    </message>
    <message>
        <source>YCbCr-Positionierung</source>
        <translation>YCbCr positioning</translation>
    </message>
    <message>
        <source>Urheberrecht</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Belichtungszeit</source>
        <translation>Exposure time</translation>
    </message>
    <message>
        <source>Blendenzahl</source>
        <translation>F-number</translation>
    </message>
    <message>
        <source>Belichtungsprogramm</source>
        <translation>Exposure program</translation>
    </message>
    <message>
        <source>ISO-Empfindlichkeit</source>
        <translation>ISO speed</translation>
    </message>
    <message>
        <source>Art der Empfindlichkeit</source>
        <translation>Sensitivity type</translation>
    </message>
    <message>
        <source>Empfohlener Belichtungsindex</source>
        <translation>Recommended exposure index</translation>
    </message>
    <message>
        <source>EXIF-Version</source>
        <translation>EXIF version</translation>
    </message>
    <message>
        <source>Aufnahmedatum</source>
        <translation>Date taken</translation>
    </message>
    <message>
        <source>Digitalisierungsdatum</source>
        <translation>Date digitized</translation>
    </message>
    <message>
        <source>Zeitzone</source>
        <translation>Time zone</translation>
    </message>
    <message>
        <source>Zeitzone der Aufnahme</source>
        <translation>Time zone when taken</translation>
    </message>
    <message>
        <source>Zeitzone der Digitalisierung</source>
        <translation>Time zone when digitized</translation>
    </message>
    <message>
        <source>Komponenten</source>
        <translation>Components</translation>
    </message>
    <message>
        <source>Komprimierte Bits pro Pixel</source>
        <translation>Compressed bits per pixel</translation>
    </message>
    <message>
        <source>Verschlusszeitwert</source>
        <translation>Shutter speed value</translation>
    </message>
    <message>
        <source>Blendenwert</source>
        <translation>Aperture value</translation>
    </message>
    <message>
        <source>Helligkeitswert</source>
        <translation>Brightness value</translation>
    </message>
    <message>
        <source>Belichtungskorrektur</source>
        <translation>Exposure bias</translation>
    </message>
    <message>
        <source>Größte Blende</source>
        <translation>Maximum aperture</translation>
    </message>
    <message>
        <source>Motiventfernung</source>
        <translation>Subject distance</translation>
    </message>
    <message>
        <source>Belichtungsmessung</source>
        <translation>Metering mode</translation>
    </message>
    <message>
        <source>Lichtquelle</source>
        <translation>Light source</translation>
    </message>
    <message>
        <source>Blitz</source>
        <translation>Flash</translation>
    </message>
    <message>
        <source>Brennweite</source>
        <translation>Focal length</translation>
    </message>
    <message>
        <source>Benutzerkommentar</source>
        <translation>User comment</translation>
    </message>
    <message>
        <source>Sekundenbruchteile</source>
        <translation>Subseconds</translation>
    </message>
    <message>
        <source>Sekundenbruchteile der Aufnahme</source>
        <translation>Subseconds when taken</translation>
    </message>
    <message>
        <source>Sekundenbruchteile der Digitalisierung</source>
        <translation>Subseconds when digitized</translation>
    </message>
    <message>
        <source>FlashPix-Version</source>
        <translation>FlashPix version</translation>
    </message>
    <message>
        <source>Farbraum</source>
        <translation>Colour space</translation>
    </message>
    <message>
        <source>Bildbreite</source>
        <translation>Image width</translation>
    </message>
    <message>
        <source>Bildhöhe</source>
        <translation>Image height</translation>
    </message>
    <message>
        <source>Sensorauflösung horizontal</source>
        <translation>Focal plane resolution, horizontal</translation>
    </message>
    <message>
        <source>Sensorauflösung vertikal</source>
        <translation>Focal plane resolution, vertical</translation>
    </message>
    <message>
        <source>Einheit der Sensorauflösung</source>
        <translation>Focal plane resolution unit</translation>
    </message>
    <message>
        <source>Sensortyp</source>
        <translation>Sensing method</translation>
    </message>
    <message>
        <source>Dateiquelle</source>
        <translation>File source</translation>
    </message>
    <message>
        <source>Szenentyp</source>
        <translation>Scene type</translation>
    </message>
    <message>
        <source>Bildverarbeitung</source>
        <translation>Custom rendered</translation>
    </message>
    <message>
        <source>Belichtungsmodus</source>
        <translation>Exposure mode</translation>
    </message>
    <message>
        <source>Weißabgleich</source>
        <translation>White balance</translation>
    </message>
    <message>
        <source>Digitalzoom</source>
        <translation>Digital zoom</translation>
    </message>
    <message>
        <source>Brennweite (KB-Format)</source>
        <translation>Focal length (35mm film)</translation>
    </message>
    <message>
        <source>Aufnahmeart</source>
        <translation>Scene capture type</translation>
    </message>
    <message>
        <source>Verstärkung</source>
        <translation>Gain control</translation>
    </message>
    <message>
        <source>Kontrast</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <source>Sättigung</source>
        <translation>Saturation</translation>
    </message>
    <message>
        <source>Schärfe</source>
        <translation>Sharpness</translation>
    </message>
    <message>
        <source>Entfernungsbereich</source>
        <translation>Subject distance range</translation>
    </message>
    <message>
        <source>Eindeutige Bildnummer</source>
        <translation>Unique image ID</translation>
    </message>
    <message>
        <source>Kamerabesitzer</source>
        <translation>Camera owner</translation>
    </message>
    <message>
        <source>Seriennummer der Kamera</source>
        <translation>Camera serial number</translation>
    </message>
    <message>
        <source>Objektivdaten</source>
        <translation>Lens specification</translation>
    </message>
    <message>
        <source>Objektivhersteller</source>
        <translation>Lens make</translation>
    </message>
    <message>
        <source>Objektiv</source>
        <translation>Lens model</translation>
    </message>
    <message>
        <source>Seriennummer des Objektivs</source>
        <translation>Lens serial number</translation>
    </message>
    <message>
        <source>Eintrag 0x%1</source>
        <translation>Tag 0x%1</translation>
    </message>
</context>
<context>
    <name>PopupOverviewDialog</name>
    <message>
        <source>Übersicht</source>
        <translation>Overview</translation>
    </message>
</context>
<context>
    <name>PrefsDialog</name>
    <message>
        <source>Einstellungen</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>Ordner/Import/Export</source>
        <translation>Folders/import/export</translation>
    </message>
    <message>
        <source>Ordner zum Speichern temporärer Daten</source>
        <translation>Folder for temporary data</translation>
    </message>
    <message>
        <source>Temp-Ordner des Systems verwenden</source>
        <translation>Use the system's temporary folder</translation>
    </message>
    <message>
        <source>Anderen Ordner verwenden</source>
        <translation>Use another folder</translation>
    </message>
    <message>
        <source>Ordner...</source>
        <translation>Folder...</translation>
    </message>
    <message>
        <source>Ordner:</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>Einzelbilder-Import / Panorama-Export</source>
        <translation>Single-image import / panorama export</translation>
    </message>
    <message>
        <source>Bilder anhand EXIF-Daten automatisch drehen</source>
        <translation>Rotate images automatically from EXIF data</translation>
    </message>
    <message>
        <source>Orientierung der Bilder (Hoch-/Querformat) erkennen und verarbeiten</source>
        <translation>Detect and handle the orientation of the images (portrait/landscape)</translation>
    </message>
    <message>
        <source>EXIF-Daten in Panorama übernehmen</source>
        <translation>Copy EXIF data into the panorama</translation>
    </message>
    <message>
        <source>Quellverzeichnis beim Speichern vorschlagen</source>
        <translation>Suggest the source folder when saving</translation>
    </message>
    <message>
        <source>Namensvorschlag aus Einzelbild beim Speichern</source>
        <translation>Suggest a name from a single image when saving</translation>
    </message>
    <message>
        <source>Metadaten für Google+™/Google Maps™ Views hinzufügen</source>
        <translation>Add metadata for Google+™/Google Maps™ Views</translation>
    </message>
    <message>
        <source>Fügt bei sphärischen (equirectanglar) Panoramen Metadaten für die Erkennung als Panorama in Google+/Google Maps Views hinzu.</source>
        <translation>Adds metadata to spherical (equirectangular) panoramas so that Google+/Google Maps Views recognise them as panoramas.</translation>
    </message>
    <message>
        <source>Projektauswahl-Fenster anzeigen</source>
        <translation>Show the project selection window</translation>
    </message>
    <message>
        <source>Projektauswahl-Fenster beim Erstellen eines neuen Projekts anzeigen</source>
        <translation>Show the project selection window when creating a new project</translation>
    </message>
    <message>
        <source>Stitch-Parameter</source>
        <translation>Stitching parameters</translation>
    </message>
    <message>
        <source>Einreihige Panoramen</source>
        <translation>Single-row panoramas</translation>
    </message>
    <message>
        <source>Überlappungen der Einzelbilder</source>
        <translation>Overlaps of the single images</translation>
    </message>
    <message>
        <source>Minimale Überlappung:</source>
        <translation>Minimum overlap:</translation>
    </message>
    <message>
        <source>0%</source>
        <translation>0%</translation>
    </message>
    <message>
        <source>Maximale Überlappung:</source>
        <translation>Maximum overlap:</translation>
    </message>
    <message>
        <source>Max. vertikaler Versatz:</source>
        <translation>Max. vertical offset:</translation>
    </message>
    <message>
        <source>Detailanpassungen zwischen den Bildern</source>
        <translation>Detail adjustments between the images</translation>
    </message>
    <message>
        <source>Iterationstiefe:</source>
        <translation>Iteration depth:</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Minimale Kachelgröße:</source>
        <translation>Minimum tile size:</translation>
    </message>
    <message>
        <source>Überblend-Verfahren:</source>
        <translation>Blending method:</translation>
    </message>
    <message>
        <source>Das Standardverfahren bietet ein hochwertiges und schnelles Überblenden, das adaptive Verfahren analysiert den Bildinhalt und vermeidet Fehler bei bewegten Objekten (Geisterbilder)</source>
        <translation>The standard method blends quickly and in high quality; the adaptive method analyses the image content and avoids faults with moving objects (ghosts)</translation>
    </message>
    <message>
        <source>Größe der Einzelbilder in Vorschau reduzieren auf:</source>
        <translation>Reduce the size of the single images in the preview to:</translation>
    </message>
    <message>
        <source>Mehrreihige Panoramen</source>
        <translation>Multi-row panoramas</translation>
    </message>
    <message>
        <source>Qualität der Bilderkennung:</source>
        <translation>Image recognition quality:</translation>
    </message>
    <message>
        <source>Qualität und Aufwand bei der automatischen Bildausrichtung für mehrreihige Panoramen.</source>
        <translation>Quality and effort of the automatic image alignment of multi-row panoramas.</translation>
    </message>
    <message>
        <source>Kontrollpunkte automatisch optimieren</source>
        <translation>Optimise control points automatically</translation>
    </message>
    <message>
        <source>Schlechte Kontrollpunkte nach dem Ausrichten automatisch optimieren</source>
        <translation>Optimise bad control points automatically after alignment</translation>
    </message>
    <message>
        <source>Automatisch starke Linsenentzerrung bei sehr kurzen Brennweiten (&lt;= 18mm)</source>
        <translation>Strong lens correction automatically for very short focal lengths (&lt;= 18mm)</translation>
    </message>
    <message>
        <source>Aktion beim Optimieren für reguläre Objektive:</source>
        <translation>Action when optimising for regular lenses:</translation>
    </message>
    <message>
        <source>Aktion beim Optimieren für Fischaugen-Objektive:</source>
        <translation>Action when optimising for fisheye lenses:</translation>
    </message>
    <message>
        <source>Adaptives Multiband-Blending (Anti-Ghost)</source>
        <translation>Adaptive multiband blending (anti-ghost)</translation>
    </message>
    <message>
        <source>Statisches Multiband-Blending (Standard)</source>
        <translation>Static multiband blending (default)</translation>
    </message>
    <message>
        <source>Adaptives Multiband bei Panoramen bis</source>
        <translation>Adaptive multiband for panoramas up to</translation>
    </message>
    <message>
        <source>Megapixel</source>
        <translation>megapixels</translation>
    </message>
    <message>
        <source>Helligkeitskorrektur</source>
        <translation>Brightness correction</translation>
    </message>
    <message>
        <source>Helligkeitskorrektur des Panoramas</source>
        <translation>Brightness correction of the panorama</translation>
    </message>
    <message>
        <source>Gesamthelligkeit verbessern</source>
        <translation>Improve overall brightness</translation>
    </message>
    <message>
        <source>Angleichen der Einzelbilder</source>
        <translation>Matching the single images</translation>
    </message>
    <message>
        <source>Helligkeit der Einzelbilder einander angleichen</source>
        <translation>Match the brightness of the single images to each other</translation>
    </message>
    <message>
        <source>"Exif-Brennweite verwenden" voreinstellen</source>
        <translation>Preset "Use the EXIF focal length"</translation>
    </message>
    <message>
        <source>Kameras</source>
        <translation>Cameras</translation>
    </message>
    <message>
        <source>Digitalkameras in Datenbank</source>
        <translation>Digital cameras in the database</translation>
    </message>
    <message>
        <source>Hinzufügen...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>Bearbeiten...</source>
        <translation>Edit...</translation>
    </message>
    <message>
        <source>Löschen</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Hinweis: Die Produkt- und Markennamen der Kameras sind eingetragene Warenzeichen Ihrer jeweiligen Eigentümer.</source>
        <translation>Note: the product and brand names of the cameras are registered trademarks of their respective owners.</translation>
    </message>
    <message>
        <source>Farbverwaltung</source>
        <translation>Colour management</translation>
    </message>
    <message>
        <source>Optionen für die Farbverwaltung</source>
        <translation>Colour management options</translation>
    </message>
    <message>
        <source>Farbverwaltung (ICC-Farbprofile nutzen und übertragen)</source>
        <translation>Colour management (use and pass on ICC colour profiles)</translation>
    </message>
    <message>
        <source>Darstellung auf dem Bildschirm:</source>
        <translation>Display on screen:</translation>
    </message>
    <message>
        <source>System-Bildschirmprofil:</source>
        <translation>System monitor profile:</translation>
    </message>
    <message>
        <source>keines (sRGB)</source>
        <translation>none (sRGB)</translation>
    </message>
</context>
<context>
    <name>PreviewRenderer</name>
    <message>
        <source>Horizont</source>
        <translation>Horizon</translation>
    </message>
</context>
<context>
    <name>QualityDlg</name>
    <message>
        <source>Einstellungen für Qualität/Darstellung</source>
        <translation>Quality/display settings</translation>
    </message>
    <message>
        <source>Qualität/Darstellung</source>
        <translation>Quality/display</translation>
    </message>
    <message>
        <source>Bildqualität (JPEG):</source>
        <translation>Image quality (JPEG):</translation>
    </message>
    <message>
        <source>geringe Qualität / kleine Dateien</source>
        <translation>low quality / small files</translation>
    </message>
    <message>
        <source>normale Qualität</source>
        <translation>normal quality</translation>
    </message>
    <message>
        <source>hohe Qualität / große Dateien</source>
        <translation>high quality / large files</translation>
    </message>
</context>
<context>
    <name>RawSettingsDialog</name>
    <message>
        <source>Einstellungen für das Importieren von RAW-Bildern</source>
        <translation>Settings for importing RAW images</translation>
    </message>
    <message>
        <source>Einstellungen:</source>
        <translation>Settings:</translation>
    </message>
    <message>
        <source>Farbtiefe:</source>
        <translation>Colour depth:</translation>
    </message>
    <message>
        <source>Kamera-Weißabgleich, falls möglich</source>
        <translation>Camera white balance, if possible</translation>
    </message>
    <message>
        <source>Automatischer Weißabgleich</source>
        <translation>Automatic white balance</translation>
    </message>
    <message>
        <source>Helligkeit</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>Farbraum:</source>
        <translation>Colour space:</translation>
    </message>
    <message>
        <source>sRGB</source>
        <translation>sRGB</translation>
    </message>
    <message>
        <source>kompatibel zu AdobeRGB (1998)</source>
        <translation>compatible with AdobeRGB (1998)</translation>
    </message>
    <message>
        <source>ProPhoto RGB</source>
        <translation>ProPhoto RGB</translation>
    </message>
    <message>
        <source>Vorschau aktualisieren</source>
        <translation>Update preview</translation>
    </message>
    <message>
        <source>Zurücksetzen</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
</context>
<context>
    <name>SaveBoxDialog</name>
    <message>
        <source>Als Bild speichern...</source>
        <translation>Save as image...</translation>
    </message>
    <message>
        <source>Ausgabe</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>Dateiname:</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>Dateityp:</source>
        <translation>File type:</translation>
    </message>
    <message>
        <source>Optionen</source>
        <translation>Options</translation>
    </message>
</context>
<context>
    <name>SingleRowAlign</name>
    <message>
        <source>Brennweite abschätzen...</source>
        <translation>Estimating the focal length...</translation>
    </message>
    <message>
        <source>Vignettierung abschätzen...</source>
        <translation>Estimating vignetting...</translation>
    </message>
</context>
<context>
    <name>ThumbnailRenderer</name>
    <message>
        <source>Nicht zugeordnete Bilder: %d</source>
        <translation>Unassigned images: %d</translation>
    </message>
    <message>
        <source>Im Panorama enthaltene Bilder: %d -  </source>
        <translation>Images in the panorama: %d -  </translation>
    </message>
    <message>
        <source>Mittlere Abweichung %.2f %% / Qualität der Übereinstimmung: %ls</source>
        <translation>Mean deviation %.2f %% / match quality: %ls</translation>
    </message>
    <message>
        <source>Sehr gut</source>
        <translation>Very good</translation>
    </message>
    <message>
        <source>Gut</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>Relativ gut</source>
        <translation>Fairly good</translation>
    </message>
    <message>
        <source>Nicht gut</source>
        <translation>Not good</translation>
    </message>
    <message>
        <source>Schlecht</source>
        <translation>Poor</translation>
    </message>
</context>
<context>
    <name>ToolbarDlg</name>
    <message>
        <source>Toolbar-Einstellungen</source>
        <translation>Toolbar settings</translation>
    </message>
    <message>
        <source>Allgemein</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Layout:</source>
        <translation>Layout:</translation>
    </message>
    <message>
        <source>Variante 1</source>
        <translation>Variant 1</translation>
    </message>
    <message>
        <source>Variante 2</source>
        <translation>Variant 2</translation>
    </message>
    <message>
        <source>Variante 3</source>
        <translation>Variant 3</translation>
    </message>
    <message>
        <source>Schaltflächen-Design:</source>
        <translation>Button design:</translation>
    </message>
    <message>
        <source>Typ 1</source>
        <translation>Type 1</translation>
    </message>
    <message>
        <source>Typ 2</source>
        <translation>Type 2</translation>
    </message>
    <message>
        <source>Typ 3</source>
        <translation>Type 3</translation>
    </message>
    <message>
        <source>Typ 4</source>
        <translation>Type 4</translation>
    </message>
    <message>
        <source>Typ 5</source>
        <translation>Type 5</translation>
    </message>
    <message>
        <source>Typ 6</source>
        <translation>Type 6</translation>
    </message>
    <message>
        <source>Typ 7</source>
        <translation>Type 7</translation>
    </message>
    <message>
        <source>Typ 8</source>
        <translation>Type 8</translation>
    </message>
    <message>
        <source>Typ 9</source>
        <translation>Type 9</translation>
    </message>
    <message>
        <source>Typ 10</source>
        <translation>Type 10</translation>
    </message>
    <message>
        <source>Typ 11</source>
        <translation>Type 11</translation>
    </message>
    <message>
        <source>Typ 12</source>
        <translation>Type 12</translation>
    </message>
    <message>
        <source>Typ 13</source>
        <translation>Type 13</translation>
    </message>
    <message>
        <source>Typ 14</source>
        <translation>Type 14</translation>
    </message>
    <message>
        <source>Position:</source>
        <translation>Position:</translation>
    </message>
    <message>
        <source>links-unten</source>
        <translation>bottom left</translation>
    </message>
    <message>
        <source>unten</source>
        <translation>bottom</translation>
    </message>
    <message>
        <source>rechts-unten</source>
        <translation>bottom right</translation>
    </message>
    <message>
        <source>rechts</source>
        <translation>right</translation>
    </message>
    <message>
        <source>rechts-oben</source>
        <translation>top right</translation>
    </message>
    <message>
        <source>oben</source>
        <translation>top</translation>
    </message>
    <message>
        <source>links-oben</source>
        <translation>top left</translation>
    </message>
    <message>
        <source>links</source>
        <translation>left</translation>
    </message>
    <message>
        <source>zentriert</source>
        <translation>centred</translation>
    </message>
    <message>
        <source>Button-Einstellungen</source>
        <translation>Button settings</translation>
    </message>
    <message>
        <source>Button-Breite (18-48):</source>
        <translation>Button width (18-48):</translation>
    </message>
    <message>
        <source>Pixel</source>
        <translation>Pixels</translation>
    </message>
    <message>
        <source>Button-Höhe (18-48):</source>
        <translation>Button height (18-48):</translation>
    </message>
    <message>
        <source>'Play'-Schaltfläche anzeigen</source>
        <translation>Show the 'Play' button</translation>
    </message>
    <message>
        <source>Vollbild-Schaltfläche anzeigen</source>
        <translation>Show the full-screen button</translation>
    </message>
    <message>
        <source>Auf Touch-Geräten nur Zoom-Buttons zeigen</source>
        <translation>Show only zoom buttons on touch devices</translation>
    </message>
    <message>
        <source>Größe auf hochauflösenden Bildschirmen anpassen</source>
        <translation>Adjust the size on high-resolution screens</translation>
    </message>
</context>
<context>
    <name>UpdateCheckDlg</name>
    <message>
        <source>Neue Version verfügbar</source>
        <translation>New version available</translation>
    </message>
    <message>
        <source>&lt;a href="info" style="color:#0000ff"&gt;Update-Information...&lt;/a&gt;</source>
        <translation>&lt;a href="info" style="color:#0000ff"&gt;Update information...&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href="download" style="color:#0000ff"&gt;Zur Download-Seite...&lt;/a&gt;</source>
        <translation>&lt;a href="download" style="color:#0000ff"&gt;Go to the download page...&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href="close" style="color:#0000ff"&gt;Schließen&lt;/a&gt;</source>
        <translation>&lt;a href="close" style="color:#0000ff"&gt;Close&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>PanoramaBase</name>
    <message>
        <source>Die temporäre Datei %1 kann nicht geschrieben werden: %2</source>
        <translation>The temporary file %1 cannot be written: %2</translation>
    </message>
    <message>
        <source>Fehler beim Schreiben</source>
        <translation>write error</translation>
    </message>
    <message>
        <source>Bild %ls laden und analysieren...</source>
        <translation>Loading and analysing image %ls...</translation>
    </message>
    <message>
        <source>Bild %ls laden...</source>
        <translation>Loading image %ls...</translation>
    </message>
    <message>
        <source>Unbekanntes Bildformat in Datei %s !</source>
        <translation>Unknown image format in file %s!</translation>
    </message>
    <message>
        <source>Datei %1 kann nicht gelesen werden!</source>
        <translation>File %1 cannot be read!</translation>
    </message>
    <message>
        <source>Datei %s nicht gefunden!</source>
        <translation>File %s not found!</translation>
    </message>
    <message>
        <source>Zuschneiden</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>Bild(er) drehen</source>
        <translation>Rotate image(s)</translation>
    </message>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Fehler beim Speichern! Datenträger möglicherweise voll oder schreibgeschützt.</source>
        <translation>Error while saving! The disk may be full or write-protected.</translation>
    </message>
    <message>
        <source>Belichtung angleichen...</source>
        <translation>Matching exposure...</translation>
    </message>
    <message>
        <source>Nicht ausreichend Speicher im System verfügbar!
Versuchen Sie das Panorama mit verkleinerten Ausgangsbildern neu zu erzeugen!</source>
        <translation>Not enough memory available in the system!
Try to create the panorama again with smaller source images!</translation>
    </message>
    <message>
        <source>Überblenden/Rendern...</source>
        <translation>Blending/rendering...</translation>
    </message>
    <message>
        <source>Bilder analysieren...</source>
        <translation>Analysing images...</translation>
    </message>
    <message>
        <source>Das Bild %ls überlappt mit keinem anderen Bild und wird ausgelassen.</source>
        <translation>The image %ls overlaps no other image and is left out.</translation>
    </message>
    <message>
        <source>Diese Bilder überlappen mit keinem anderen Bild und werden ausgelassen: %ls</source>
        <translation>These images overlap no other image and are left out: %ls</translation>
    </message>
    <message>
        <source>%1 und %2</source>
        <translation>%1 and %2</translation>
    </message>
    <message>
        <source>Diese benachbarten Teilbilder überlappen nicht nebeneinander: %ls.

Ein Dokument wird als eine Reihe von Teilbildern von links nach rechts zusammengefügt. Für Teilbilder in mehreren Reihen (ein Raster) legen Sie ein mehrreihiges Panorama an.</source>
        <translation>These neighbouring partial images do not overlap side by side: %ls.

A document is joined as one row of partial images from left to right. For partial images in several rows (a grid), create a multi-row panorama.</translation>
    </message>
    <message>
        <source>Hinweis</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Bilder ausrichten...</source>
        <translation>Aligning images...</translation>
    </message>
    <message>
        <source>Die Bilder konnten nicht zwischengespeichert werden.</source>
        <translation>The images could not be cached.</translation>
    </message>
    <message>
        <source>Keine Bilder verbunden.</source>
        <translation>No images linked.</translation>
    </message>
    <message>
        <source>Mit der Brennweite %1 mm würden die Bilder %2° abdecken, mehr als eine volle Drehung.
Bitte geben Sie die Brennweite des Objektivs an.</source>
        <translation>With the focal length %1 mm the images would cover %2°, more than a full turn.
Please enter the focal length of the lens.</translation>
    </message>
    <message>
        <source>Panoramabild berechnen</source>
        <translation>Compute panorama image</translation>
    </message>
    <message>
        <source>Details anpassen...</source>
        <translation>Adjusting details...</translation>
    </message>
    <message>
        <source>Überblenden...</source>
        <translation>Blending...</translation>
    </message>
    <message>
        <source>Bild %d skalieren...</source>
        <translation>Scaling image %d...</translation>
    </message>
    <message>
        <source>Skalieren</source>
        <translation>Scale</translation>
    </message>
</context>
<context>
    <name>BmpIO</name>
    <message>
        <source>Fehler!</source>
        <translation>Error!</translation>
    </message>
</context>
<context>
    <name>EffectDialogs</name>
    <message>
        <source>Schärfen</source>
        <translation>Sharpen</translation>
    </message>
    <message>
        <source>Stärke (%)</source>
        <translation>Strength (%)</translation>
    </message>
    <message>
        <source>Gaußscher Weichzeichner</source>
        <translation>Gaussian blur</translation>
    </message>
    <message>
        <source>Radius (Pixel)</source>
        <translation>Radius (pixels)</translation>
    </message>
    <message>
        <source>Helligkeit/Kontrast</source>
        <translation>Brightness/contrast</translation>
    </message>
    <message>
        <source>Helligkeit</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>Kontrast</source>
        <translation>Contrast</translation>
    </message>
</context>
<context>
    <name>RectilinearDialog</name>
    <message>
        <source>Projektion erstellen</source>
        <translation>Create projection</translation>
    </message>
    <message>
        <source>Vorschau</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Bild erstellen</source>
        <translation>Create image</translation>
    </message>
    <message>
        <source>Diese Ansicht in der eingestellten Zielgröße berechnen</source>
        <translation>Compute this view at the chosen target size</translation>
    </message>
    <message>
        <source>Nur innerhalb gültigem Bereich</source>
        <translation>Only within the valid area</translation>
    </message>
    <message>
        <source>Stürzende Linien vermeiden</source>
        <translation>Avoid converging lines</translation>
    </message>
    <message>
        <source>Planar/Perspektivisch</source>
        <translation>Planar/perspective</translation>
    </message>
    <message>
        <source>Little Planet</source>
        <translation>Little planet</translation>
    </message>
    <message>
        <source>Zielgröße</source>
        <translation>Target size</translation>
    </message>
    <message>
        <source>Vorgaben...</source>
        <translation>Presets...</translation>
    </message>
    <message>
        <source>Bikubisch interpolieren</source>
        <translation>Bicubic interpolation</translation>
    </message>
    <message>
        <source>Auswahl</source>
        <translation>Selection</translation>
    </message>
    <message>
        <source>Speichern unter...</source>
        <translation>Save as...</translation>
    </message>
    <message>
        <source>Drucken...</source>
        <translation>Print...</translation>
    </message>
    <message>
        <source>Ergebnis</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>Panorama</source>
        <translation>Panorama</translation>
    </message>
    <message>
        <source>Horizontale Ausrichtung (°):</source>
        <translation>Horizontal direction (°):</translation>
    </message>
    <message>
        <source>Vertikale Ausrichtung (°):</source>
        <translation>Vertical direction (°):</translation>
    </message>
    <message>
        <source>Horz. Bildwinkel (HFOV):</source>
        <translation>Horz. angle of view (HFOV):</translation>
    </message>
    <message>
        <source>Zoom:</source>
        <translation>Zoom:</translation>
    </message>
    <message>
        <source>Max. Breite:</source>
        <translation>Max. width:</translation>
    </message>
    <message>
        <source>Pixel</source>
        <translation>Pixels</translation>
    </message>
    <message>
        <source>Max. Höhe:</source>
        <translation>Max. height:</translation>
    </message>
    <message>
        <source>Hinweis: Wählen Sie bei gedrückter Maustaste den gewünschten Bildausschnitt. Mit dem Mausrad kann in das Bild gezoomt werden (HFOV).</source>
        <translation>Note: choose the part of the picture with the mouse button held down. The mouse wheel zooms into the picture (HFOV).</translation>
    </message>
    <message>
        <source>Ansicht: 1:1</source>
        <translation>View: 1:1</translation>
    </message>
    <message>
        <source>Originalgröße</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>Ansicht verkleinern</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>Ansicht vergrößern</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>4000x2400 Pixel</source>
        <translation>4000x2400 pixels</translation>
    </message>
    <message>
        <source>1600x900 Pixel</source>
        <translation>1600x900 pixels</translation>
    </message>
    <message>
        <source>3200x1800 Pixel</source>
        <translation>3200x1800 pixels</translation>
    </message>
    <message>
        <source>2400x2400 Pixel</source>
        <translation>2400x2400 pixels</translation>
    </message>
    <message>
        <source>1024x768 Pixel</source>
        <translation>1024x768 pixels</translation>
    </message>
    <message>
        <source>1280x720 Pixel</source>
        <translation>1280x720 pixels</translation>
    </message>
    <message>
        <source>1600x1200 Pixel</source>
        <translation>1600x1200 pixels</translation>
    </message>
    <message>
        <source>1920x1080 Pixel</source>
        <translation>1920x1080 pixels</translation>
    </message>
    <message>
        <source>2560x1600 Pixel</source>
        <translation>2560x1600 pixels</translation>
    </message>
</context>
<context>
    <name>PrintPosterDialog</name>
    <message>
        <source>Druckvorschau</source>
        <translation>Print preview</translation>
    </message>
    <message>
        <source>Ansicht vergrößern</source>
        <translation>Enlarge the view</translation>
    </message>
    <message>
        <source>Ansicht verkleinern</source>
        <translation>Reduce the view</translation>
    </message>
    <message>
        <source>Alle Seiten zum Drucken auswählen</source>
        <translation>Select all pages for printing</translation>
    </message>
    <message>
        <source>Auswahl aufheben</source>
        <translation>Deselect</translation>
    </message>
    <message>
        <source>Größe</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Breite:</source>
        <translation>Width:</translation>
    </message>
    <message>
        <source>Höhe:</source>
        <translation>Height:</translation>
    </message>
    <message>
        <source>Position:</source>
        <translation>Position:</translation>
    </message>
    <message>
        <source>Seitenzahl: 99 x 99 Seiten</source>
        <translation>Pages: 99 x 99</translation>
    </message>
    <message>
        <source>0 Seite(n) ausgewählt</source>
        <translation>0 page(s) selected</translation>
    </message>
    <message>
        <source>Bild</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Seitenränder</source>
        <translation>Margins</translation>
    </message>
    <message>
        <source>Markierungen</source>
        <translation>Marks</translation>
    </message>
    <message>
        <source>Schnittmarken</source>
        <translation>Cut marks</translation>
    </message>
    <message>
        <source>Kleberänder</source>
        <translation>Glue strips</translation>
    </message>
    <message>
        <source>Überfüllung</source>
        <translation>Overlap</translation>
    </message>
    <message>
        <source>links und oben:</source>
        <translation>left and top:</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>Einstellungen</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Drucken</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Einrichten...</source>
        <translation>Set up...</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Ganzes Poster anzeigen</source>
        <translation>Show the whole poster</translation>
    </message>
    <message>
        <source>Bild 10% vergrößern</source>
        <translation>Enlarge the picture by 10%</translation>
    </message>
    <message>
        <source>Bild 10% verkleinern</source>
        <translation>Reduce the picture by 10%</translation>
    </message>
    <message>
        <source>Auf Seitenbreite</source>
        <translation>Fit page width</translation>
    </message>
    <message>
        <source>Seitenbreite komplett ausfüllen</source>
        <translation>Fill the whole page width</translation>
    </message>
    <message>
        <source>Auf Seitenhöhe</source>
        <translation>Fit page height</translation>
    </message>
    <message>
        <source>Seitenhöhe komplett ausfüllen</source>
        <translation>Fill the whole page height</translation>
    </message>
    <message>
        <source>links:</source>
        <translation>left:</translation>
    </message>
    <message>
        <source>oben:</source>
        <translation>top:</translation>
    </message>
    <message>
        <source>rechts:</source>
        <translation>right:</translation>
    </message>
    <message>
        <source>unten:</source>
        <translation>bottom:</translation>
    </message>
    <message>
        <source>Mit überlappenden Bereichen an den Klebestellen drucken, um weiße Ränder nach Schneiden und Kleben zu vermeiden.</source>
        <translation>Print with overlapping areas at the glue edges, to avoid white borders after cutting and gluing.</translation>
    </message>
</context>
<context>
    <name>Hotspots</name>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Unbekanntes Bildformat in Datei %s !</source>
        <translation>Unknown image format in file %s!</translation>
    </message>
    <message>
        <source>Hotspot-Bitmaps dürfen nur eine maximale Breite oder Höhe von %d Pixel aufweisen!</source>
        <translation>Hotspot bitmaps may be at most %d pixels wide or high!</translation>
    </message>
</context>
<context>
    <name>LocationInformation</name>
    <message>
        <source>Norden</source>
        <translation>North</translation>
    </message>
    <message>
        <source>Nordost</source>
        <translation>Northeast</translation>
    </message>
    <message>
        <source>Osten</source>
        <translation>East</translation>
    </message>
    <message>
        <source>Südost</source>
        <translation>Southeast</translation>
    </message>
    <message>
        <source>Süden</source>
        <translation>South</translation>
    </message>
    <message>
        <source>Südwest</source>
        <translation>Southwest</translation>
    </message>
    <message>
        <source>Westen</source>
        <translation>West</translation>
    </message>
    <message>
        <source>Nordwest</source>
        <translation>Northwest</translation>
    </message>
</context>
<context>
    <name>OrravixQt</name>
    <message>
        <source>Ausrichtung: %1 Kontrollpunkte in %2 Bildpaaren, mittlerer Fehler %3 Pixel.</source>
        <translation>Alignment: %1 control points in %2 image pairs, mean error %3 pixels.</translation>
    </message>
    <message>
        <source>Schlechtestes Bildpaar: %1 – %2 mit %3 Pixel (Median der Bildpaare %4 Pixel).</source>
        <translation>Worst image pair: %1 – %2 with %3 pixels (median of the image pairs %4 pixels).</translation>
    </message>
    <message>
        <source>Weit über dem Median liegen diese Bildpaare:</source>
        <translation>These image pairs lie far above the median:</translation>
    </message>
    <message>
        <source>%1 – %2: %3 Pixel (höchstens %4 Pixel, %5 Punkte)</source>
        <translation>%1 – %2: %3 pixels (at most %4 pixels, %5 points)</translation>
    </message>
    <message>
        <source>Dort können Bildteile doppelt erscheinen oder versetzt sein.</source>
        <translation>Parts of the picture may appear twice or shifted there.</translation>
    </message>
    <message>
        <source>Diese Bilder passen nicht zu allen ihren Überlappungen und sind vielleicht falsch platziert: %1</source>
        <translation>These images do not fit all their overlaps and may be misplaced: %1</translation>
    </message>
    <message>
        <source>Ausrichtung</source>
        <translation>Alignment</translation>
    </message>
    <message>
        <source>Diese Bilder hingen an falschen Verknüpfungen und wurden nach ihren übrigen Überlappungen neu platziert: %1</source>
        <translation>These images hung on wrong links and were placed anew from their other overlaps: %1</translation>
    </message>
    <message>
        <source>Diese Bilder passen weder mit ihren Verknüpfungen noch gedreht zum übrigen Panorama und wurden weggelassen: %1</source>
        <translation>These images fit the rest of the panorama neither with their links nor turned and were left out: %1</translation>
    </message>
    <message>
        <source>%1: überlappt nach den berechneten Positionen keines der verbundenen Bilder</source>
        <translation>%1: where the solved positions put it, it overlaps none of the connected images</translation>
    </message>
    <message>
        <source>mit verbundenen Bildern verglichen: %1, keine Überlappung bestätigt</source>
        <translation>compared with connected images: %1, no overlap verified</translation>
    </message>
    <message>
        <source>mit keinem verbundenen Bild verglichen, zu wenige gemeinsame Merkmale</source>
        <translation>compared with no connected image, too few common features</translation>
    </message>
    <message>
        <source>Verknüpfungen mit verbundenen Bildern, die nicht passten und entfernt wurden: %1</source>
        <translation>links to connected images taken away as they did not fit: %1</translation>
    </message>
    <message>
        <source>geprüfte Verknüpfungen nur mit anderen weggelassenen Bildern: %1</source>
        <translation>verified links only with other left-out images: %1</translation>
    </message>
    <message>
        <source>zu gleichförmig für die Suche nach dem Helligkeitsmuster</source>
        <translation>too plain for the brightness-pattern search</translation>
    </message>
    <message>
        <source>die Suche nach dem Helligkeitsmuster fand keinen eindeutigen Platz</source>
        <translation>the brightness-pattern search found no unique place</translation>
    </message>
    <message>
        <source>die Suche nach dem Helligkeitsmuster fand keinen Platz, an dem seine Punkte passen</source>
        <translation>the brightness-pattern search found no place its points fit</translation>
    </message>
    <message>
        <source>die Suche nach dem Helligkeitsmuster fand einen Platz, den die Ausgleichung nicht hielt</source>
        <translation>the brightness-pattern search found a place the adjustment did not keep</translation>
    </message>
    <message>
        <source>%1: keine geprüften Verknüpfungen mit einem verbundenen Bild (%2)</source>
        <translation>%1: no verified links to any connected image (%2)</translation>
    </message>
    <message>
        <source>Diese Bilder wurden weggelassen:</source>
        <translation>These images were left out:</translation>
    </message>
    <message>
        <source>Diese Bilder hängen an einer einzigen Verknüpfung mit wenigen Punkten und sind vielleicht ungenau platziert:</source>
        <translation>These images hang on a single link of few points and may be placed inaccurately:</translation>
    </message>
    <message>
        <source>%1: durch eine Verknüpfung von %2 Punkten mit %3 platziert</source>
        <translation>%1: placed by one link of %2 points with %3</translation>
    </message>
</context>
</TS>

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
        <translation>%1 - %2 single images</translation>
    </message>
    <message>
        <source>%1 - %2 Einzelbilder &lt;%3&gt;</source>
        <translation>%1 - %2 single images &lt;%3&gt;</translation>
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
        <translation>% of image height</translation>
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

You can correct the panorama with the functions under 'Edit' or finish it with 'Compute/Crop'.</translation>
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

To correct the panorama, 'Edit' or 'Compute/Crop' take you back to the earlier steps</translation>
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

You can make corrections with the functions under 'Edit' or complete the joining with 'Compute/Crop'.</translation>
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

You can correct the panorama with the functions under 'Edit' or finish it with 'Compute/Crop'.</translation>
    </message>
    <message>
        <source>Die Darstellung zeigt die ausgerichteten Bilder in reduzierter Auflösung, noch nicht die endgültige Qualität des Panoramas. Diese wird erst mit 'Berechnen/Zuschneiden' erreicht.</source>
        <translation>The view shows the aligned images at reduced resolution, not yet the final quality of the panorama, which only 'Compute/Crop' reaches.</translation>
    </message>
    <message>
        <source>Die Darstellung zeigt eine verkleinerte Vorschau und noch nicht die endgültige Qualität des Panoramas. Diese wird erst mit 'Berechnen/Zuschneiden' erreicht.</source>
        <translation>The view shows a reduced preview, not yet the final quality of the panorama, which only 'Compute/Crop' reaches.</translation>
    </message>
    <message>
        <source>

Die Darstellung zeigt eine Vorschau des Panoramas.

Sie können Korrekturen am Panorama mit den Funktionen unter 'Bearbeiten' vornehmen oder das Panorama mittels 'Berechnen/Zuschneiden' fertigstellen.</source>
        <translation>

The view shows a preview of the panorama.

You can correct the panorama with the functions under 'Edit' or finish it with 'Compute/Crop'.</translation>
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
        <translation>Manage single images</translation>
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
        <translation>Single images</translation>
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
        <translation>%1 - %2 single images</translation>
    </message>
    <message>
        <source>%1 - %2 Einzelbilder &lt;%3&gt;</source>
        <translation>%1 - %2 single images &lt;%3&gt;</translation>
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
    <name>ControlRules</name>
    <message>
        <source>Panorama ausrichten</source>
        <translation>Align the panorama</translation>
    </message>
    <message>
        <source>Bilder eines mehrreihigen Panoramas ausrichten</source>
        <translation>Align the images of a multi-row panorama</translation>
    </message>
    <message>
        <source>Dokument zusammenfügen</source>
        <translation>Join a document</translation>
    </message>
    <message>
        <source>Eine Reihe von Teilbildern eines Dokuments zusammenfügen</source>
        <translation>Join a row of partial images of a document</translation>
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
        <source>&amp;%1 %2</source>
        <translation>&amp;%1 %2</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>2. Schritt: Einzelbilder kontrollieren, Infos abrufen...</source>
        <translation>Step 2: check the single images, look at their information...</translation>
    </message>
    <message>
        <source>2. Schritt: Einzelbilder anordnen, drehen, vorbereiten...</source>
        <translation>Step 2: arrange, rotate and prepare the single images...</translation>
    </message>
    <message>
        <source>Einzelbilder</source>
        <translation>Source images</translation>
    </message>
    <message>
        <source>Einzelbilder bearbeiten</source>
        <translation>Edit the single images</translation>
    </message>
    <message>
        <source>3. Schritt: Angaben über die Kamera und die Brennweite vorgeben</source>
        <translation>Step 3: give the camera and the focal length</translation>
    </message>
    <message>
        <source>3. Schritt: Angaben über die Kamera, die Brennweite und den Horizont in den Bildern vorgeben</source>
        <translation>Step 3: give the camera, the focal length and the horizon in the images</translation>
    </message>
    <message>
        <source>Kamerabrennweite vorgeben</source>
        <translation>Set the camera focal length</translation>
    </message>
    <message>
        <source>Kamerabrennweite und Horizont vorgeben</source>
        <translation>Set the camera focal length and the horizon</translation>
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
</TS>
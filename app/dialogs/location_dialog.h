#pragma once
// LocationDialog: adds or edits a finished panorama's position, altitude and
// direction. Every field is parsed when it is left, by the location record
// itself; a refused text brings a message and the previous value back. The
// record holds the position as one pair: a coordinate the user has not
// given yet stays empty in its field (not 0°), and a position with only one
// of the two given cannot be accepted; emptying one coordinate of a whole
// position leaves the other, emptying both removes the position. The
// dialog edits a copy taken from `document` when shown; only the opener
// copies `location` back, after Accepted. GUI thread only.

#include "core/project/metadata/location_information.h"

#include "ui_geotaggingdialog.h"

#include <QDialog>

namespace orx {
class PanoramaBase;
}

class LocationDialog : public QDialog, public Ui_GeotaggingDialog {
    Q_OBJECT
public:
    explicit LocationDialog(QWidget* parent);

    orx::LocationInformation location;
    orx::PanoramaBase* document = nullptr; // not owned; set by the opener

    void formUpdate();

public slots:
    void on_latitudeEdit_editingFinished();
    void on_longitudeEdit_editingFinished();
    void on_altitudeEdit_editingFinished();
    void on_directionEdit_editingFinished();
    void on_buttonBox_accepted();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void coordinatesUpdate();
    // After a coordinate setter took `text`: which coordinates are given.
    void coordinateGiven(bool latitude, const std::string& text);

    bool latitudeGiven_ = false, longitudeGiven_ = false;
};

#pragma once
// Bundle adjustment model: residuals of control points over a parameter
// vector of one shared focal length, yaw, pitch and roll per image (degrees)
// and optionally eight shared lens parameters (held x 1000).
//
// The residual of a control point is the angle between its two viewing rays
// after both are turned into world space, in pixels of image A's horizontal
// scale: theta * hA / atan(hA / f), hA = half width of A. The solver sees it
// as two rows per point, the angle's components across ray A (the same sum
// of squares, but smooth where the angle has its kink at zero); an
// evaluation of one row per point gives the angles themselves.
//
// World matrix of an image: W = Ry(yaw) Rx(pitch) Rz(roll) on column
// vectors, optical axis W (0, 0, 1); a ray through the centred position
// (x, y) is (x, y, f).
//
// The state below is file-level: one adjustment runs at a time.

#include "core/registration/solver/sparse_lm.h"

#include <vector>

namespace orx::OxRegistration {

// One control point of the running adjustment.
struct lm_feature {
    int localA = 0, localB = 0;
    double xA = 0.0, yA = 0.0; // relative to (width/2 + 0.5, height/2 + 0.5)
    double xB = 0.0, yB = 0.0;
    double rA2 = 0.0, rB2 = 0.0;
    double halfWidthA = 0.0, halfHeightA = 0.0;
    double halfWidthB = 0.0, halfHeightB = 0.0;
    double minRatioA = 0.0, halfDiagA = 0.0; // min(half sides) / half diagonal, half diagonal
    double minRatioB = 0.0, halfDiagB = 0.0;
    double weight = 1.0;
};

// Focal bounds (pixels; 0 or less: none), default focal length for the first
// image and pixels per millimetre; set by the ImageAdjustment constructor.
extern double min_focallength;
extern double max_focallength;
extern double default_focallength;
extern double mm2pixel;

extern int slm_num_imgs;
extern bool slm_use_distortion;
extern int slm_aj_distortion_mode;

// Lens parameters the solver moves, one bit each in vector order: a, b, c,
// d, first shift x, y, second shift x, y. The others keep their start values.
constexpr unsigned kAllLensTerms = 0xFFu;
constexpr unsigned kLensTermD = 0x08u; // the r^2 term
extern unsigned slm_fitted_lens_terms;

// Row-major 3x3 matrices, angles in radians.
void getWorldMatrix(double yaw, double pitch, double roll, double m[9]);
void getInverseWorldMatrix(double yaw, double pitch, double roll, double m[9]);
// Longitude pi/2 - atan2(z, x) (atan2 in [0, 2pi)) and latitude of a direction.
void vectorAngles(const double v[3], double* longitude, double* latitude);
bool containsImg(int value, int count, const int* values);
// Angle in radians (0..pi) between two rays of any length; pi when either
// holds a NaN or an infinity. Exact to rounding near 0 and pi as well.
double rayAngle(const double a[3], const double b[3]);

// Rows of the solver's residual vector per control point.
constexpr int kResidualsPerPoint = 2;
// Rows per point of a residual vector of m rows over the given number of
// points: kResidualsPerPoint when it has room for them, else 1 (the angles).
int registrationRowsPerPoint(int m, int features);

inline int image_parameter_idx(int j) { return 3 * j + 1; }
inline int distortion_parameter_idx() { return 3 * slm_num_imgs + 1; }

// Prepares the model state for n images (matrices as identities) and the
// given features; the start focal length in pixels sets the focal scale.
// Returns the start value of parameter 0. Freed by registrationModelEnd.
double registrationModelBegin(int n, bool lens, int lensType, double startFocal,
                              std::vector<lm_feature>* features);
void registrationModelEnd();
// Focal length of each local image over the shared one (after
// registrationModelBegin; a list of all 1 or of the wrong size: none).
void registrationFocalFactors(const std::vector<double>& perLocalImage);
// Zoom groups whose factor (on the focal factor above) the adjustment fits:
// group g of a local image (-1: none) is parameter firstIndex + g, held as
// the factor itself (start 1) and kept within kFocalGroupLow..High.
void registrationFocalGroups(const std::vector<int>& groupOfLocalImage, int count, int firstIndex);
constexpr double kFocalGroupLow = 0.3;
constexpr double kFocalGroupHigh = 3.0;
// Focal length in pixels for a parameter vector.
double registrationFocal(const double* p);

// Residuals for parameter vector p (matrices must be current).
double my_acos_fit_function(const lm_feature& k, const double* p);
double my_acos_fit_function_no_weight(const lm_feature& k, const double* p);

// Solver callbacks.
void slm_init_registration(int previousIndex, int changedIndex, int n, const double* p, bool projection);
void slm_evaluate_registration(int n, double* p, int m, double* f, void* data, int previousIndex,
                               int changedIndex, int* ranges);
// The same for one perturbed Jacobian column (slm_column_callback of
// sparse_lm.h): safe on several threads at once.
void slm_evaluate_registration_column(int n, const double* p, int m, double* f, void* data, int changedIndex,
                                      const int* ranges);
// All residuals of p with matrices of its own (slm_trial_callback of
// sparse_lm.h): safe on several threads at once, the same values as a full
// evaluation.
void slm_evaluate_registration_trial(int n, const double* p, int m, double* f, void* data);
void slm_constrain_parameter(int n, double* pNew, double* pOld);
void slm_constrain_delta_parameter(int n, double* step);
// Selects the residual of the next evaluations: weighted or not.
void slm_use_weighted_residual(bool weighted);

// Residual ranges per parameter (format of sparse_lm.h) over m rows (one or
// two per point, as above) and their total.
int** compute_valid_entries(int n, int m, const std::vector<lm_feature>& features, int* nnz);
void free_valid_entries(int** ranges, int n);

} // namespace orx::OxRegistration

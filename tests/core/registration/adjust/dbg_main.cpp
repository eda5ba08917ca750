/*
 * Runs the bundle adjustment on a synthetic scene twice, with the focal length starting at 0.9 of
 * the true one, and prints one line per run. The found and the true solutions are both scored by
 * the same residual function, so a found cost well above the true cost means the solver stopped
 * short of the minimum.
 */
#include "core/registration/adjust/bundle_adjustment.h"
#include "core/registration/adjust/bundle_model.h"
#include "synthetic_scene.h"
#include <cstdio>
#include <cmath>
using namespace orx;
using namespace orx::OxRegistration;
double cost(test::SyntheticScene& s, const std::vector<_ImageOrientation>& o, double focal){
  std::vector<lm_feature> fs;
  for (auto* p : s.set.pairs) for (int i=0;i<p->inlierCount;++i){ lm_feature f; auto&c=p->inliers[i];
    // Coordinates are taken relative to the image centre, so x = 200.5 becomes 0; the half
    // diagonal 250 follows from half sides 200 and 150.
    f.localA=p->imgA; f.localB=p->imgB; f.xA=c.xA-200.5; f.yA=c.yA-150.5; f.xB=c.xB-200.5; f.yB=c.yB-150.5;
    f.halfWidthA=f.halfWidthB=200; f.halfHeightA=f.halfHeightB=150; f.halfDiagA=f.halfDiagB=250; f.minRatioA=f.minRatioB=0.6; fs.push_back(f);}
  // Slot 0 comes from the focal length, then three angles per image: image 2 fills slots 7 to 9.
  int n=s.images.size(); std::vector<double> p(3*n+1);
  p[0]=registrationModelBegin(n,false,0,focal,&fs);
  for(int j=0;j<n;++j){p[3*j+1]=o[j].yaw;p[3*j+2]=o[j].pitch;p[3*j+3]=o[j].roll;}
  std::vector<double> f(fs.size());
  slm_evaluate_registration(p.size(),p.data(),f.size(),f.data(),&fs,-1,-1,nullptr);
  double c=0; for(double v:f)c+=v*v; registrationModelEnd(); return c;
}
int main(){
  for (double noise : {0.3}) for (int readj : {0,1}) {
    test::SceneSpec spec; spec.noise = noise;
    test::SyntheticScene s(spec);
    // The second run starts from the true orientations, leaving only the focal length off.
    if (readj) for (size_t i=0;i<s.images.size();++i) s.images[i]->orientation = s.truth[i];
    OxRegistration::ImageAdjustment adj(&s.images, 0,0, s.trueFocal()*0.9, 0, 100);
    adj.bundleAdjust(&s.set,nullptr,nullptr,s.match.get(),true,true,false,false,readj);
    std::vector<_ImageOrientation> found; for(auto*i:s.images) found.push_back(i->orientation);
    printf("noise %.1f readj %d stop %d it %d rot %.4f focal %.5f rms %.4f cost found %.3f truth %.3f\n", noise, readj, adj.lastStopReason(), adj.lastIterations(), s.worstRelativeRotationError(), s.estimatedFocal()/s.trueFocal(), s.set.rmsError, cost(s,found,s.estimatedFocal()), cost(s,s.truth,s.trueFocal()));
  }
}

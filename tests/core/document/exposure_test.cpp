int dummy_exposure_test;

// The One Euro filter as Casiez, Roussel and Vogel give it, written from the formulas alone
// (never from the product's code), for tests to hold the product's filter against.
#pragma once

#include <cmath>
#include <numbers>

namespace ovx_axes_test {

// The filter as Casiez, Roussel and Vogel give it, written from the formulas alone:
// alpha(fc) = 1 / (1 + tau / Te), tau = 1 / (2 pi fc); the first sample passes through.
class PaperOneEuro {
  public:
    PaperOneEuro(double min_cutoff, double beta, double d_cutoff)
        : min_cutoff_(min_cutoff), beta_(beta), d_cutoff_(d_cutoff) {}

    double operator()(double x, double t)
    {
        if (first_) {
            first_ = false;
            x_hat_ = x;
            dx_hat_ = 0.0;
            t_prev_ = t;
            return x;
        }
        const double te = t - t_prev_;
        t_prev_ = t;
        const double dx = (x - x_hat_) / te;
        dx_hat_ = alpha(d_cutoff_, te) * dx + (1.0 - alpha(d_cutoff_, te)) * dx_hat_;
        const double fc = min_cutoff_ + beta_ * std::abs(dx_hat_);
        x_hat_ = alpha(fc, te) * x + (1.0 - alpha(fc, te)) * x_hat_;
        return x_hat_;
    }

  private:
    static double alpha(double fc, double te)
    {
        const double tau = 1.0 / (2.0 * std::numbers::pi * fc);
        return 1.0 / (1.0 + tau / te);
    }
    double min_cutoff_, beta_, d_cutoff_;
    bool first_ = true;
    double x_hat_ = 0, dx_hat_ = 0, t_prev_ = 0;
};

} // namespace ovx_axes_test

#pragma once

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

// The outline of a standing, lumpy silhouette around the lower middle of a picture of size,
// scaled to cover the given fraction of it: the object the benchmarks cut out or fill.
inline std::vector<cv::Point> blobOutline(cv::Size size, double fraction)
{
    const int corners = 180;
    const double pi = 3.14159265358979323846;
    std::vector<cv::Point2d> shape;
    for (int i = 0; i < corners; ++i) {
        const double t = 2 * pi * i / corners;
        const double r = 1 + 0.22 * std::sin(2 * t + 0.7) + 0.12 * std::sin(3 * t + 2.1)
            + 0.07 * std::sin(5 * t + 0.3) + 0.04 * std::sin(8 * t + 1.3);
        shape.emplace_back(0.7 * r * std::cos(t), 1.3 * r * std::sin(t));
    }
    double area = 0;
    for (int i = 0; i < corners; ++i) {
        const cv::Point2d &a = shape[i], &b = shape[(i + 1) % corners];
        area += a.x * b.y - b.x * a.y;
    }
    const double scale = std::sqrt(fraction * size.area() / std::abs(area / 2));
    std::vector<cv::Point> polygon;
    for (const cv::Point2d &p : shape)
        polygon.emplace_back(
            cvRound(size.width * 0.5 + scale * p.x), cvRound(size.height * 0.55 + scale * p.y));
    return polygon;
}
